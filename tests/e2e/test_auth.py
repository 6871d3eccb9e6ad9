"""`auth login`, `auth logout` and `auth status`."""
import datetime
import json
import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import termios
import textwrap
import time
import unittest

import support
from config_support import Case, config_file, file_text, read_config, write_config
from oauth_support import Provider
from stub_server import Reply, StubServer

PROMPT = "Enter your Tessaro API key: "


class APIKeyLoginTest(Case):
    def test_key_lines(self):
        cases = [
            (b"tsr_test_abc\n", "tsr_test_abc"),
            (b"tsr_test_abc", "tsr_test_abc"),
            (b" \t tsr_test_abc \t\n", "tsr_test_abc"),
            (b"tsr_test_abc\r\n", "tsr_test_abc"),
            ("\u3000k\u00e9y\u00a0\n".encode(), "k\u00e9y"),
        ]
        for stdin, key in cases:
            with self.subTest(stdin=stdin):
                r = self.run_tessaro("auth", "login", "--api-key", stdin=stdin)
                self.assertEqual((r.status, r.out), (0, PROMPT + "API key saved. You are now authenticated.\n"), r.err)
                self.assertEqual(read_config(self.home), file_text(self.home, mode="api_key", api_key=key))

    def test_bad_input_saves_nothing(self):
        cases = [(b"", "EOF"), (b"  \t", "EOF"), (b"\n", "unexpected newline"),
                 (b"  \r\nsk\n", "unexpected newline"), (b"sk one\n", "expected newline")]
        for stdin, cause in cases:
            with self.subTest(stdin=stdin):
                r = self.run_tessaro("auth", "login", "--api-key", stdin=stdin)
                self.assertEqual(r.out, PROMPT)
                self.assertFails(r, "failed to read API key: " + cause)
                self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

    def test_closed_stdin(self):
        proc = subprocess.run([support.BIN, "auth", "login", "--api-key"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(), timeout=60)
        self.assertFails(support.Result(proc), "failed to read API key: EOF")

    def test_api_key_wins_over_no_browser_and_keeps_oauth_members(self):
        write_config(self.home, file_text(self.home, mode="oauth", access_token="tok", refresh_token="ref",
                                          expires_at="2030-01-01T00:00:00Z", client_id="cid",
                                          merchant_id="m"))
        r = self.run_tessaro("auth", "login", "--no-browser", "--api-key", stdin=b"sk_new\n")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read_config(self.home), file_text(
            self.home, mode="api_key", api_key="sk_new", access_token="tok", refresh_token="ref",
            expires_at="2030-01-01T00:00:00Z", client_id="cid", merchant_id="m"))

    def test_failed_save(self):
        old = write_config(self.home, file_text(self.home, merchant_id="old"))
        os.chmod(os.path.dirname(old), 0o500)
        r = self.run_unprivileged("auth", "login", "--api-key", stdin=b"sk\n")
        self.assertEqual(r.out, PROMPT)
        self.assertFails(r, f"failed to save config: open {old}: permission denied")
        self.assertEqual(read_config(self.home), file_text(self.home, merchant_id="old"))


class TerminalPromptTest(Case):
    """The key typed at a terminal is not echoed, and the terminal is put back."""

    def start(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        # A process group of its own in this session: not orphaned, so that
        # a stop signal stops it.
        proc = subprocess.Popen([support.BIN, "auth", "login", "--api-key"], stdin=slave,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(),
                                preexec_fn=lambda: os.setpgid(0, 0))
        self.addCleanup(proc.kill)
        self.wait_for_echo(slave, False)
        return master, slave, proc

    def wait_for_echo(self, slave, on):
        """Waits (bounded) until the terminal's echo is on or off."""
        for _ in range(2000):
            if bool(termios.tcgetattr(slave)[3] & termios.ECHO) == on:
                return
            time.sleep(0.005)
        self.fail(f"echo never turned {'on' if on else 'off'}")

    def wait_for_state(self, pid, states):
        for _ in range(2000):
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] in states:
                    return
            time.sleep(0.005)
        self.fail(f"process never reached state {states}")

    def test_echo_stays_off_after_a_stop(self):
        # Ctrl+Z gives the terminal its echo back while stopped; fg (SIGCONT)
        # takes it away again, also after a stop the program cannot see.
        for stop in (signal.SIGTSTP, signal.SIGSTOP):
            with self.subTest(stop=stop):
                master, slave, proc = self.start()
                os.write(master, b"sk_first_")
                proc.send_signal(stop)
                self.wait_for_state(proc.pid, "Tt")
                if stop == signal.SIGTSTP:
                    self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
                else:  # as a shell would put its own settings back
                    attrs = termios.tcgetattr(slave)
                    attrs[3] |= termios.ECHO
                    termios.tcsetattr(slave, termios.TCSANOW, attrs)
                proc.send_signal(signal.SIGCONT)
                self.wait_for_echo(slave, False)
                os.write(master, b"half_secret\n")
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                self.assertNotIn(b"secret", self.drain(master))
                self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
                self.assertIn('api_key = "sk_first_half_secret"', read_config(self.home))

    def drain(self, fd):
        data = b""
        while select.select([fd], [], [], 0.2)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        return data

    def test_key_is_not_echoed(self):
        master, slave, proc = self.start()
        os.write(master, b"sk_secret_key_123\n")
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(out.decode(), PROMPT + "\nAPI key saved. You are now authenticated.\n")
        self.assertNotIn(b"sk_secret", self.drain(master))
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
        self.assertIn('api_key = "sk_secret_key_123"', read_config(self.home))

    def test_signal_restores_echo(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                master, slave, proc = self.start()
                proc.send_signal(sig)
                proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, -sig)
                self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
                self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))


def stub_provider(verification_uri="{base}/device", token_reply=None, revocation=None,
                  well_known="/.well-known/oauth-authorization-server", device=None):
    """A scripted authorization server for the recording server: metadata at
    the first well-known address, a device code, and `token_reply` (tokens
    by default) to every poll. `verification_uri` may name {base}; `device`
    replaces members of the device answer."""
    def reply(request, port):
        base = f"http://127.0.0.1:{port}"
        path = request.target
        if path == well_known:
            meta = {"device_authorization_endpoint": base + "/device/auth", "token_endpoint": base + "/token"}
            if revocation is not None:
                meta["revocation_endpoint"] = base + "/revoke"
            return Reply(200, json.dumps(meta))
        if path == "/device/auth":
            return Reply(200, json.dumps({"device_code": "dc", "user_code": "WXYZ-2345", "expires_in": 60,
                                          "interval": 1,
                                          "verification_uri": verification_uri.format(base=base),
                                          **(device or {})}))
        if path == "/token":
            return token_reply or Reply(200, json.dumps({"access_token": "at_stub", "token_type": "Bearer",
                                                         "refresh_token": "rt_stub", "expires_in": 60}))
        if path == "/revoke":
            return revocation
        return Reply(404)
    return reply


class OAuthCase(Case):
    """Runs `auth login` against an authorization server and plays the user."""

    def login(self, provider, *args, approve=True, env=None):
        """Starts the login, reads the user code it shows, approves or
        refuses it at `provider` (not at all when approve is None) and
        returns the finished run."""
        proc = subprocess.Popen([support.BIN, "auth", "login", *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env or self.env(), cwd=self.home)
        self.addCleanup(proc.kill)
        shown = b""
        while not shown.endswith(b"Waiting for authentication...\n"):
            line = proc.stdout.readline()
            if not line:
                break
            shown += line
        code = re.search(rb"Enter code: (.*)\n", shown)
        if code and approve is not None:
            provider.decide(code.group(1).decode(), approve)
        out, err = proc.communicate(timeout=120)
        proc.stdout, proc.stderr = shown + out, err
        return support.Result(proc)

    def expiry(self, text):
        return re.search(r'expires_at = "([^"]*)"', text).group(1)

    def stored(self, key):
        return re.search(key + r' = "([^"]*)"', read_config(self.home)).group(1)


class OAuthLoginTest(OAuthCase):
    @classmethod
    def setUpClass(cls):
        cls.provider = Provider()

    @classmethod
    def tearDownClass(cls):
        cls.provider.__exit__()

    def test_approval(self):
        p = self.provider
        cases = [
            # The public client; a stored client with its secret, and other members kept.
            ("UTC", "Z", {}),
            ("EST5", "-05:00", dict(mode="api_key", api_key="sk_kept", client_id="private-cli",
                                     client_secret="private-secret", merchant_id="m")),
        ]
        for tz, suffix, before in cases:
            with self.subTest(tz=tz):
                write_config(self.home, file_text(self.home, base_url=p.url, **before))
                start = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
                r = self.login(p, "--no-browser", env=self.env(TZ=tz))
                code = re.search(r"Enter code: (.*)\n", r.out).group(1)
                self.assertEqual((r.status, r.out), (0, "Open this URL in your browser:\n"
                                                        f"  {p.url}/device?user_code={code}\n"
                                                        "\n"
                                                        f"Enter code: {code}\n"
                                                        "Waiting for authentication...\n"
                                                        "Authentication successful.\n"), r.err)
                text = read_config(self.home)
                access, refresh, expires = (self.stored("access_token"), self.stored("refresh_token"),
                                            self.expiry(text))
                self.assertTrue(access and refresh)
                self.assertEqual(text, file_text(self.home, **{**before, "mode": "oauth", "access_token": access,
                                                               "refresh_token": refresh, "expires_at": expires,
                                                               "base_url": p.url}))
                self.assertRegex(expires, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d" + re.escape(suffix) + "$")
                at = datetime.datetime.fromisoformat(expires.replace("Z", "+00:00"))
                hour = datetime.timedelta(hours=1)
                self.assertLessEqual(start + hour, at)
                self.assertLessEqual(at, datetime.datetime.now(datetime.timezone.utc) + hour)
                for token in (access, refresh):
                    self.assertNotIn(token, r.out + r.err)
                self.assertEqual(p.get_json("/test/whoami", access), (200, {"account": "alice"}))

    def test_failures_change_nothing(self):
        write_config(self.home, file_text(self.home, mode="api_key", api_key="sk_kept", base_url=self.provider.url))
        text = read_config(self.home)
        with Provider(deviceCodeTtl=2) as short:
            cases = [
                ("denied", self.provider, dict(approve=False), "the login was denied"),
                ("expired", short, dict(approve=None),
                 "the login code expired before it was approved: run 'tessaro auth login' again"),
            ]
            for name, provider, how, message in cases:
                with self.subTest(name):
                    write_config(self.home, text.replace(self.provider.url, provider.url))
                    r = self.login(provider, "--no-browser", **how)
                    self.assertFails(r, message)
                    self.assertEqual(read_config(self.home), text.replace(self.provider.url, provider.url))
        with self.subTest("unknown client"):
            write_config(self.home, text.replace('client_id = ""', 'client_id = "nobody"'))
            r = self.login(self.provider, "--no-browser")
            self.assertFails(r, "the authorization server refused the login: invalid_client "
                                "(client authentication failed)")
            self.assertEqual(r.out, "")

    def test_slow_down(self):
        with Provider(slowDown=True) as p:
            write_config(self.home, file_text(self.home, base_url=p.url))

            def approve_after_slow_down(code, approve):
                for _ in range(400):
                    if {"poll": "slow_down"} in p.events():
                        break
                    time.sleep(0.05)
                return Provider.decide(p, code, approve)

            p.decide = approve_after_slow_down
            r = self.login(p, "--no-browser")
            self.assertEqual(r.status, 0, r.err)
            polls = [e["poll"] for e in p.events() if "poll" in e]
            # The provider answers a poll that comes too soon with an error.
            self.assertEqual(polls[0], "slow_down")
            self.assertEqual(polls[-1], "tokens")
            self.assertNotIn("polled too soon", polls)
            self.assertIn('mode = "oauth"', read_config(self.home))


class HostileAuthorizationServerTest(OAuthCase):
    """Answers of an authorization server that the login must not trust."""

    def test_server_text_stays_on_its_line(self):
        provider = stub_provider("{base}/device\nEnter code: FAKE-0000", device={"user_code": "AB\x1b[2J\u009b\nCD"})
        with StubServer([provider]) as stub:
            write_config(self.home, file_text(self.home, base_url=stub.url))
            r = self.run_tessaro("auth", "login", "--no-browser")
        self.assertEqual((r.status, r.out), (0, "Open this URL in your browser:\n"
                                                f"  {stub.url}/device\\nEnter code: FAKE-0000\n"
                                                "\n"
                                                "Enter code: AB\\x1b[2J\\u009b\\nCD\n"
                                                "Waiting for authentication...\n"
                                                "Authentication successful.\n"), r.err)

    def test_no_wait_past_the_codes_lifetime(self):
        with StubServer([stub_provider(device={"interval": 1e9, "expires_in": 1})]) as stub:
            write_config(self.home, file_text(self.home, base_url=stub.url))
            text = read_config(self.home)
            r = self.run_tessaro("auth", "login", "--no-browser", timeout=30)
            self.assertFails(r, "the login code expired before it was approved: run 'tessaro auth login' again")
            self.assertNotIn("/token", [q.target for q in stub.requests])
            self.assertEqual(read_config(self.home), text)

    def test_secrets_follow_no_redirect_to_another_origin(self):
        """The token and revocation requests carry the client secret, the
        device code or a token: a redirect may not send them elsewhere."""
        with StubServer([Reply(200, "{}")]) as elsewhere:
            moved = Reply(307, headers=[("Location", elsewhere.url + "/collect")])
            with self.subTest("token"), StubServer([stub_provider(token_reply=moved)]) as stub:
                write_config(self.home, file_text(self.home, client_secret="cs_secret", base_url=stub.url))
                r = self.run_tessaro("auth", "login", "--no-browser")
                self.assertFails(r, f'request failed: Post "{stub.url}/token": redirect to another origin refused: '
                                    f"{elsewhere.url}/collect")
            with self.subTest("revocation"), StubServer([stub_provider(revocation=moved)]) as stub:
                write_config(self.home, file_text(self.home, mode="oauth", refresh_token="rt_secret",
                                                  base_url=stub.url))
                r = self.run_tessaro("auth", "logout")
                self.assertEqual((r.status, r.out), (0, "Logged out. Credentials cleared.\n"))
                self.assertEqual(r.err_without_warnings(),
                                 "Warning: could not revoke the login at the authorization server: request failed: "
                                 f'Post "{stub.url}/revoke": redirect to another origin refused: '
                                 f"{elsewhere.url}/collect\n")
            self.assertEqual(elsewhere.requests, [])


class OAuthMetadataTest(OAuthCase):
    HINT = "; log in with an API key instead: tessaro auth login --api-key"

    def test_no_usable_metadata(self):
        device_less = json.dumps({"token_endpoint": "http://127.0.0.1:1/token"})
        plain = json.dumps({"device_authorization_endpoint": "http://auth.example/device",
                            "token_endpoint": "http://auth.example/token"})
        cases = [
            ("missing", [Reply(404)], "no metadata (status 404)"),
            ("not JSON", [Reply(200, "<html>")], "its metadata is not JSON"),
            ("no device endpoint", [Reply(200, device_less)], "its metadata names no device authorization endpoint"),
            ("plain http elsewhere", [Reply(404), Reply(200, plain)],
             "its endpoint http://auth.example/device does not use https"),
        ]
        for name, replies, reason in cases:
            with self.subTest(name):
                with StubServer(replies) as stub:
                    write_config(self.home, file_text(self.home, mode="api_key", api_key="k",
                                                      base_url=stub.url + "/"))
                    text = read_config(self.home)
                    r = self.run_tessaro("auth", "login", "--no-browser")
                    self.assertFails(r, f"no OAuth login is offered at {stub.url}/: {reason}{self.HINT}")
                    self.assertEqual(r.out, "")
                    self.assertEqual(read_config(self.home), text)
                    self.assertEqual([q.target for q in stub.requests],
                                     ["/.well-known/oauth-authorization-server",
                                      "/.well-known/openid-configuration"])

    def test_plain_http_base_url_sends_nothing(self):
        write_config(self.home, file_text(self.home, base_url="http://u:pw@tessaro.example"))
        r = self.run_tessaro("auth", "login", "--no-browser")
        self.assertFails(r, "no OAuth login is offered at http://tessaro.example: "
                            "the base URL does not use https" + self.HINT)

    def test_fallback_to_openid_configuration(self):
        with StubServer([Reply(404), stub_provider(well_known="/.well-known/openid-configuration")]) as stub:
            write_config(self.home, file_text(self.home, base_url=stub.url))
            r = self.run_tessaro("auth", "login", "--no-browser")
            self.assertEqual(r.status, 0, r.err)
            self.assertEqual([q.target for q in stub.requests],
                             ["/.well-known/oauth-authorization-server", "/.well-known/openid-configuration",
                              "/device/auth", "/token"])
            poll = stub.requests[-1]
            self.assertEqual(poll.header("Content-Type"), "application/x-www-form-urlencoded")
            self.assertIsNone(poll.header("Authorization"))
            self.assertEqual(poll.body, b"grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
                                        b"&device_code=dc&client_id=tessaro-cli")
            self.assertIn('access_token = "at_stub"', read_config(self.home))


class BrowserTest(OAuthCase):
    def fake_opener(self):
        """A fake xdg-open that records its argument, streams, session and
        any TESSARO_API_KEY it was given, then lingers."""
        bindir = os.path.join(self.home, "bin")
        os.makedirs(bindir, exist_ok=True)
        self.record = os.path.join(self.home, "opened")
        script = os.path.join(bindir, "xdg-open")
        with open(script, "w") as f:
            f.write(textwrap.dedent(f"""\
                #!/bin/sh
                streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
                printf '%s\n' "$$" "$1" "$#" "$streams" "key=${{TESSARO_API_KEY-unset}}" > {self.record}.tmp
                mv {self.record}.tmp {self.record}
                exec sleep 30
                """))
        os.chmod(script, 0o755)
        return bindir

    def test_browser_is_started_and_left_alone(self):
        bindir = self.fake_opener()
        with StubServer([stub_provider("http://user:pw@127.0.0.1:9/device?x=1")]) as stub:
            write_config(self.home, file_text(self.home, base_url=stub.url))
            r = self.run_tessaro("auth", "login", "ignored",
                                 env=self.env(PATH=bindir + ":/usr/bin:/bin", TESSARO_API_KEY="sk_env_secret"))
        self.assertEqual((r.status, r.out), (0, "Opening browser to authenticate...\n"
                                                "If it doesn't open, visit: http://127.0.0.1:9/device?x=1\n"
                                                "Enter code: WXYZ-2345\n"
                                                "Waiting for authentication...\n"
                                                "Authentication successful.\n"), r.err)
        for _ in range(2000):
            if os.path.exists(self.record):
                break
            time.sleep(0.005)
        with open(self.record) as f:
            pid, url, argc, *rest = f.read().split("\n")[:7]
        pid = int(pid)
        self.addCleanup(lambda: os.kill(pid, signal.SIGKILL) if os.path.exists(f"/proc/{pid}") else None)
        self.assertEqual((url, argc, rest), ("http://127.0.0.1:9/device?x=1", "1", ["/dev/null"] * 3 + ["key=unset"]))
        # Still running after tessaro ended: nobody waited for it, in its own session.
        self.assertTrue(os.path.exists(f"/proc/{pid}"))
        self.assertNotEqual(os.getsid(pid), os.getsid(0))

    def test_only_web_addresses_are_opened(self):
        bindir = self.fake_opener()
        for address in ("--help", "file:///etc/passwd#", "javascript:alert(1)//"):
            with self.subTest(address=address):
                with StubServer([stub_provider(address)]) as stub:
                    write_config(self.home, file_text(self.home, base_url=stub.url))
                    r = self.run_tessaro("auth", "login", env=self.env(PATH=bindir + ":/usr/bin:/bin"))
                self.assertEqual(r.status, 0, r.err)
                self.assertIn(f"If it doesn't open, visit: {address}\n", r.out)
                self.assertFalse(os.path.exists(self.record))

    def test_missing_opener_is_ignored(self):
        empty = os.path.join(self.home, "empty")
        os.makedirs(empty)
        with StubServer([stub_provider()]) as stub:
            write_config(self.home, file_text(self.home, base_url=stub.url))
            r = self.run_tessaro("auth", "login", env=self.env(PATH=empty))
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.endswith("Authentication successful.\n"))
        self.assertIn('mode = "oauth"', read_config(self.home))


class RefreshTest(OAuthCase):
    """Requests in OAuth mode renew an expiring login first."""

    @classmethod
    def setUpClass(cls):
        cls.provider = Provider()

    @classmethod
    def tearDownClass(cls):
        cls.provider.__exit__()

    def logged_in(self):
        write_config(self.home, file_text(self.home, base_url=self.provider.url, merchant_id="m"))
        r = self.login(self.provider, "--no-browser")
        self.assertEqual(r.status, 0, r.err)
        return read_config(self.home)

    def with_expiry(self, text, seconds):
        at = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
        return re.sub(r'expires_at = "[^"]*"', f'expires_at = "{at.strftime("%Y-%m-%dT%H:%M:%SZ")}"', text)

    def test_refresh_before_the_request(self):
        text = self.logged_in()
        old_access = self.stored("access_token")
        for seconds, renewed in [(-3600, True), (30, True), (3600, False)]:
            with self.subTest(seconds=seconds):
                write_config(self.home, self.with_expiry(text, seconds))
                r = self.run_tessaro("api", "GET", "/test/whoami")
                self.assertEqual((r.status, json.loads(r.out)), (0, {"account": "alice"}), r.err)
                access = self.stored("access_token")
                self.assertEqual(access != old_access, renewed)
                if renewed:
                    self.assertNotIn(access, r.out + r.err)
                    self.assertTrue(self.stored("refresh_token"))
                    self.assertGreater(datetime.datetime.fromisoformat(self.expiry(read_config(self.home))
                                                                       .replace("Z", "+00:00")),
                                       datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=50))
                    self.assertIn('merchant_id = "m"', read_config(self.home))
                    text = read_config(self.home)
                    old_access = access

    def test_refresh_failure(self):
        text = self.with_expiry(self.logged_in(), -60)
        text = re.sub(r'refresh_token = "[^"]*"', 'refresh_token = "not-a-token"', text)
        write_config(self.home, text)
        r = self.run_tessaro("api", "GET", "/test/whoami")
        self.assertFails(r, "your login has expired: run 'tessaro auth login'")
        self.assertEqual(read_config(self.home), text)

    def test_logout_revokes(self):
        self.logged_in()
        access, refresh = self.stored("access_token"), self.stored("refresh_token")
        r = self.run_tessaro("auth", "logout")
        self.assertEqual((r.status, r.out, r.err_without_warnings()), (0, "Logged out. Credentials cleared.\n", ""))
        self.assertEqual(read_config(self.home), file_text(self.home, base_url=self.provider.url, merchant_id="m"))
        status, answer = self.provider.post_token(grant_type="refresh_token", refresh_token=refresh,
                                                  client_id="tessaro-cli")
        self.assertEqual((status, answer["error"]), (400, "invalid_grant"))
        self.assertEqual(self.provider.get_json("/test/whoami", access)[0], 401)


class LogoutTest(Case):
    def test_failed_revocation_still_logs_out(self):
        with StubServer([stub_provider(revocation=Reply(503, "down"))]) as stub:
            write_config(self.home, file_text(self.home, mode="oauth", refresh_token="rt_secret",
                                              base_url=stub.url))
            r = self.run_tessaro("auth", "logout")
            self.assertEqual(r.status, 0, r.err)
            self.assertEqual(r.out, "Logged out. Credentials cleared.\n")
            self.assertEqual(r.err_without_warnings(),
                             "Warning: could not revoke the login at the authorization server: "
                             "the server answered with status 503\n")
            self.assertEqual(read_config(self.home), file_text(self.home, base_url=stub.url))
            self.assertEqual(stub.requests[-1].body,
                             b"token=rt_secret&token_type_hint=refresh_token&client_id=tessaro-cli")

    def test_credentials_leave_the_file_before_revocation(self):
        """A revocation endpoint that never answers: the file holds no
        credential while the program waits, and none after Ctrl+C."""
        with StubServer([stub_provider(revocation=Reply(200, delay=120))]) as stub:
            write_config(self.home, file_text(self.home, mode="oauth", access_token="at_secret",
                                              refresh_token="rt_secret", client_secret="cs_secret",
                                              base_url=stub.url, merchant_id="m"))
            proc = subprocess.Popen([support.BIN, "auth", "logout"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=self.env(), cwd=self.home)
            self.addCleanup(proc.kill)
            for _ in range(600):
                if any(q.target == "/revoke" for q in stub.requests) or proc.poll() is not None:
                    break
                time.sleep(0.05)
            self.assertIn("/revoke", [q.target for q in stub.requests])
            cleared = file_text(self.home, base_url=stub.url, merchant_id="m")
            self.assertEqual(read_config(self.home), cleared)
            proc.send_signal(signal.SIGINT)
            out, _ = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, -signal.SIGINT)
            self.assertEqual(out, b"Logged out. Credentials cleared.\n")
            self.assertEqual(read_config(self.home), cleared)

    def test_clears_auth_keeps_settings(self):
        write_config(self.home, file_text(self.home, mode="oauth", api_key="k", access_token="a",
                                          refresh_token="r", expires_at="e", client_id="c", client_secret="s",
                                          base_url="http://x", default_output="csv", merchant_id="m"), mode=0o640)
        r = self.run_tessaro("auth", "logout", "extra")
        self.assertEqual((r.status, r.out), (0, "Logged out. Credentials cleared.\n"))
        self.assertEqual(read_config(self.home), file_text(self.home, base_url="http://x", default_output="csv",
                                                           merchant_id="m"))
        self.assertEqual(stat.S_IMODE(os.stat(config_file(self.home)).st_mode), 0o640)

    def test_fresh_home_gets_defaults(self):
        self.assertEqual(self.run_tessaro("auth", "logout").status, 0)
        self.assertEqual(read_config(self.home), file_text(self.home))


class StatusTest(Case):
    def test_stored_credentials(self):
        cases = [
            (dict(mode="api_key", api_key="abcdefghijklm"), "Auth mode:  API Key\nAPI key:    abcdefgh...jklm\n"),
            (dict(mode="api_key", api_key="abcdefghijkl"), "Auth mode:  API Key\nAPI key:    ...ijkl\n"),
            (dict(mode="api_key"), "Auth mode:  API Key\nAPI key:    \n"),
            (dict(mode="oauth", expires_at="2030-01-01T10:00:00+02:00"),
             "Auth mode:  OAuth\nExpires at: 2030-01-01T10:00:00+02:00\n"),
            (dict(mode="oauth"), "Auth mode:  OAuth\nExpires at: \n"),
        ]
        for values, lines in cases:
            with self.subTest(values=values):
                write_config(self.home, file_text(self.home, base_url="http://b", **values))
                r = self.run_tessaro("auth", "status", "extra")
                self.assertEqual((r.status, r.out), (0, lines + "Base URL:   http://b\n"))

    def test_not_authenticated(self):
        cases = [("no file", None, {}), ("other mode", "API_KEY", {}),
                 ("only the environment", None, {"TESSARO_API_KEY": "sk_env"})]
        for name, mode, env in cases:
            with self.subTest(name):
                if os.path.exists(config_file(self.home)):
                    os.remove(config_file(self.home))
                if mode is not None:
                    write_config(self.home, file_text(self.home, mode=mode, api_key="k"))
                r = self.run_tessaro("auth", "status", env=self.env(**env))
                self.assertEqual(r.status, 1)
                self.assertEqual(r.out, "Not authenticated. Run 'tessaro auth login' to get started.\n")
                self.assertEqual(r.err_without_warnings(), "")


class HelpTest(Case):
    def test_group_and_login_help(self):
        r = self.run_tessaro("auth")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.out.startswith(
            "Log in, log out, or check your current authentication status.\n\nUsage:\n  tessaro auth [command]\n"
            "\nAvailable Commands:\n"
            "  login       Authenticate with Tessaro\n"
            "  logout      Clear stored credentials\n"
            "  status      Show current authentication status\n"), r.out)
        r = self.run_tessaro("auth", "login", "--help")
        self.assertEqual(r.status, 0)
        self.assertIn("Examples:\n"
                      "  # Interactive OAuth login (opens browser)\n"
                      "  tessaro auth login\n\n"
                      "  # API key login (prompts for key)\n"
                      "  tessaro auth login --api-key\n\n"
                      "  # Headless OAuth login (prints URL)\n"
                      "  tessaro auth login --no-browser\n\n"
                      "Flags:\n"
                      "      --api-key      Log in with an API key instead of OAuth\n"
                      "  -h, --help         help for login\n"
                      "      --no-browser   Print the login URL instead of opening a browser\n\n"
                      "Global Flags:\n"
                      "      --agent           Machine-readable mode", r.out)


class ProviderStartTest(unittest.TestCase):
    def test_a_provider_that_does_not_start_says_why(self):
        # What node wrote on standard error comes with the error, so that a
        # missing module or a Node.js too old for the provider shows at once.
        empty = self.enterContext(tempfile.TemporaryDirectory(prefix="tessaro-no-modules-"))
        with self.assertRaises(RuntimeError) as caught:
            Provider(node_modules=empty)
        message = str(caught.exception)
        self.assertRegex(message, r"^the OAuth provider did not start \(node v\d+\.\d+\.\d+\):\n")
        self.assertIn(os.path.join(empty, "oidc-provider", "lib", "index.js"), message)


if __name__ == "__main__":
    unittest.main()
