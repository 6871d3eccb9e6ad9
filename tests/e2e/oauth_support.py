"""A real OAuth 2.0 authorization server on loopback (oidc-provider, see
oauth_provider.mjs) and a user who approves or refuses a device login in
it, by walking its pages over HTTP as a browser would."""
import html.parser
import http.cookiejar
import json
import os
import subprocess
import tempfile
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_MODULES = os.path.join(HERE, "..", "..", "tools", "node_modules")


class _Forms(html.parser.HTMLParser):
    """The first form of a page: its action and its input fields."""

    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = {}
        self._in_form = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form" and self.action is None:
            self.action = attrs.get("action")
            self._in_form = True
        elif tag == "input" and self._in_form and attrs.get("name"):
            self.fields[attrs["name"]] = attrs.get("value") or ""

    def handle_endtag(self, tag):
        if tag == "form":
            self._in_form = False


class Provider:
    """Start with `with Provider(interval=1) as p:`; p.url is its issuer,
    also the base URL the program is pointed at. When it does not start,
    the error says why with what node wrote on standard error.
    `node_modules` is where oidc-provider is installed."""

    def __init__(self, node_modules=NODE_MODULES, **options):
        # Standard error goes to a file, which cannot fill up as a pipe
        # nobody reads would.
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["node", os.path.join(HERE, "oauth_provider.mjs"), node_modules, json.dumps(options)],
            stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            self.proc.kill()
            self.proc.wait()
            self.proc.stdout.close()
            self.stderr.seek(0)
            why = self.stderr.read().decode("utf-8", "replace")
            self.stderr.close()
            raise RuntimeError("the OAuth provider did not start (node %s):\n%s"
                               % (subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip(),
                                  why))
        self.url = f"http://127.0.0.1:{int(line)}"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.stderr.close()
        return False

    def get_json(self, path, token=None):
        request = urllib.request.Request(self.url + path)
        if token is not None:
            request.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                return r.status, json.load(r)
        except urllib.error.HTTPError as e:
            with e:
                return e.code, json.load(e)

    def events(self):
        return self.get_json("/test/events")[1]

    def post_token(self, **form):
        """A request of our own to the token endpoint: (status, answer)."""
        data = urllib.parse.urlencode(form).encode()
        try:
            with urllib.request.urlopen(self.url + "/token", data, timeout=30) as r:
                return r.status, json.load(r)
        except urllib.error.HTTPError as e:
            with e:
                return e.code, json.load(e)

    def decide(self, user_code, approve=True):
        """Enters the user code on the verification page and approves (logging
        in as "alice" and consenting) or aborts. Returns the last page."""
        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        url = self.url + "/device?" + urllib.parse.urlencode({"user_code": user_code})
        with opener.open(url, timeout=30) as response:
            page = response.read().decode()
        for _ in range(8):
            form = _Forms()
            form.feed(page)
            if form.action is None:
                return page
            fields = dict(form.fields)
            aborting = "confirm" in fields and not approve
            if aborting:
                fields["abort"] = "yes"
            if "login" in fields or fields.get("prompt") == "login":
                fields.update(login="alice", password="any")
            action = urllib.parse.urljoin(url, form.action)
            with opener.open(action, urllib.parse.urlencode(fields).encode(), timeout=30) as response:
                url = response.geturl()
                page = response.read().decode()
            if aborting:
                return page
        raise AssertionError("the verification pages did not end: " + page[:500])
