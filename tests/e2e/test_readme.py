"""Every command line README.md shows runs here, and its output is the one
the README shows, so the README cannot fall behind the program.

The convention the README follows:
- A fenced ```console block holds examples: a line starting with `$ ` is a
  command (a line ending in a backslash continues it on the next line), the
  lines after it up to the next `$ ` line or the fence are its output.
  Output is standard output and standard error as a terminal shows them,
  without the start-up warning lines (" WARN "). A line `...` in the output
  stands for any number of lines (timings, addresses that change per run).
- ```sh blocks are for commands that cannot run here (installing the
  package, building, `git clone`); they are not run.

Each console block runs in order in one fresh HOME, logged in with the API
key the README's first steps use, with `tessaro` on PATH being the built
binary and the configuration's base URL pointing at a
recording server on loopback that answers like the API with the records
below. The server's address is shown as https://api.tessaro.io, where the
README's readers send their requests. A block's commands run one by one
with bash, in a work directory that holds the files the examples read.
"""
import fcntl
import json
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import unittest
from urllib.parse import parse_qs, urlsplit

import support
from config_support import file_text, write_config
from stub_server import Reply, StubServer

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(ROOT, "README.md")
SHOWN_URL = "https://api.tessaro.io"

CUSTOMERS = [
    {"id": "cus_4b7d9e21", "object": "customer", "name": "Ada Lovelace", "email": "ada@example.com",
     "currency": "gbp", "balance": 0, "created_at": "2026-03-02T14:05:00Z"},
    {"id": "cus_8f2a61c0", "object": "customer", "name": "Grace Hopper", "email": "grace@example.com",
     "currency": "usd", "balance": 2500, "created_at": "2026-03-04T09:12:00Z"},
    {"id": "cus_c13e5f77", "object": "customer", "name": "Alan Turing", "email": "alan@example.com",
     "currency": "gbp", "balance": -1200, "created_at": "2026-03-09T16:40:00Z"},
]
NEW_ID = "cus_e5a90d34"
# The key the README logs in with; each block starts logged in with it.
KEY = "tsr_test_5c1f3e8a9b2d4f60"

# Files in the work directory that the README's examples read.
FILES = {
    "customer.json": '{\n  "name": "Katherine Johnson",\n  "email": "katherine@example.com",\n  "currency": "usd"\n}\n',
}


def not_found(what):
    return Reply(404, json.dumps({"error": {"code": "not_found", "message": f"No such customer: {what}",
                                            "request_id": "req_5c1e0b7a"}}),
                 headers=[("Content-Type", "application/json")], reason="Not Found")


def api(recorded, _port):
    """Answers like the API for the customers and events the README uses."""
    url = urlsplit(recorded.target)
    query = {k: v[0] for k, v in parse_qs(url.query).items()}
    json_reply = lambda status, value, headers=(): Reply(  # noqa: E731
        status, json.dumps(value, indent=2), headers=[("Content-Type", "application/json"), *headers])
    if url.path == "/customers" and recorded.method == "GET":
        offset, limit = int(query.get("offset", "0")), int(query.get("limit", "10"))
        page = CUSTOMERS[offset:offset + limit]
        more = "true" if offset + limit < len(CUSTOMERS) else "false"
        return json_reply(200, page, [("X-Total-Count", str(len(CUSTOMERS))), ("X-Has-More", more)])
    if url.path == "/customers" and recorded.method == "POST":
        created = {"id": NEW_ID, "object": "customer", **json.loads(recorded.body), "balance": 0,
                   "created_at": "2026-03-12T10:00:00Z"}
        return json_reply(201, created)
    if url.path.startswith("/customers/") and recorded.method == "GET":
        wanted = url.path.rpartition("/")[2]
        for customer in CUSTOMERS:
            if customer["id"] == wanted:
                return json_reply(200, customer)
        return not_found(wanted)
    if url.path == "/events":
        return json_reply(200, [])
    return Reply(404, '{"error":{"code":"not_found","message":"No such route"}}')


READY = b"(press Ctrl+C to stop)\n"


def run_in_terminal(command, env, cwd, until=None):
    """The output of `bash -c command` on a 100-column pseudo-terminal, with
    line ends as written. With `until`, the command is sent SIGINT once its
    output ends with those bytes."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
    # Not a raw terminal: the line discipline turns "\n" into "\r\n", undone below.
    proc = subprocess.Popen(["bash", "-c", ("exec " if until else "") + command], stdin=subprocess.DEVNULL,
                            stdout=slave, stderr=slave, env=env, cwd=cwd, start_new_session=True)
    os.close(slave)
    out = b""
    interrupted = False
    try:
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                break
            if not data:
                break
            out += data
            if until and not interrupted and out.replace(b"\r\n", b"\n").endswith(until):
                proc.send_signal(signal.SIGINT)
                interrupted = True
    finally:
        os.close(master)
        proc.wait(timeout=60)
    return out.decode().replace("\r\n", "\n")


def blocks(text):
    """The README's console blocks: (line number, [(command, expected output
    lines)]). Fails on a fence of another kind that holds a `$ ` line, whose
    commands would silently go unchecked."""
    found = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        kind, start = lines[i][3:].strip(), i + 1
        i += 1
        examples = []
        while lines[i] != "```":
            line = lines[i]
            if kind != "console":
                if line.startswith("$ "):
                    raise AssertionError(f"README.md:{i + 1}: a command in a {kind or 'plain'} block")
            elif line.startswith("$ "):
                command = line[2:]
                while command.endswith("\\"):
                    i += 1
                    command += "\n" + lines[i]
                examples.append((command, []))
            elif examples:
                examples[-1][1].append(line)
            else:
                raise AssertionError(f"README.md:{i + 1}: output before any command")
            i += 1
        if kind == "console":
            found.append((start, examples))
        i += 1
    return found


def matches(want, got):
    """Whether the lines `got` are `want`, a line `...` standing for any lines."""
    if not want:
        return not got
    if want[0] == "...":
        return any(matches(want[1:], got[k:]) for k in range(len(got) + 1))
    return bool(got) and want[0] == got[0] and matches(want[1:], got[1:])


class ReadmeTest(support.TessaroTestCase):
    def setUp(self):
        super().setUp()
        with open(README, encoding="utf-8") as f:
            self.text = f.read()
        self.bin_dir = tempfile.mkdtemp(prefix="tessaro-bin-")
        self.addCleanup(shutil.rmtree, self.bin_dir, True)
        os.symlink(os.path.abspath(support.BIN), os.path.join(self.bin_dir, "tessaro"))

    def fresh_home(self, base_url):
        shutil.rmtree(self.home, True)
        os.makedirs(self.home)
        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY, base_url=base_url))
        for name, content in FILES.items():
            with open(os.path.join(self.home, name), "w", encoding="utf-8") as f:
                f.write(content)

    def run_line(self, command):
        """Runs one command line as a terminal would, with standard output and
        standard error on one pseudo-terminal (so the default output is a
        table, as a reader sees it). The webhook listener runs until it says
        it is ready, then gets Ctrl+C (SIGINT)."""
        env = self.env(PATH=self.bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                       TESSARO_WEBHOOKS_POLL_MS="50")
        return run_in_terminal(command, env, self.home,
                               until=READY if command.startswith("tessaro webhooks listen") else None)

    def test_every_console_example(self):
        found = blocks(self.text)
        self.assertGreater(len(found), 5)
        for line, examples in found:
            with StubServer([api]) as server:
                self.fresh_home(server.url)
                for command, want in examples:
                    with self.subTest(line=line, command=command):
                        got = self.run_line(command).replace(server.url, SHOWN_URL)
                        got_lines = [l.rstrip() for l in got.split("\n") if " WARN " not in l]
                        if got_lines and got_lines[-1] == "":
                            got_lines.pop()
                        want = [l.rstrip() for l in want]
                        if not matches(want, got_lines):
                            self.assertEqual("\n".join(want), "\n".join(got_lines))

    def test_environment_variables_are_the_manuals(self):
        # The README's table of environment variables names those the
        # manual page lists, in the same order.
        out_dir = tempfile.mkdtemp(prefix="tessaro-man-")
        self.addCleanup(shutil.rmtree, out_dir, True)
        result = self.run_tessaro("__man", out_dir, "2026-01-01")
        self.assertEqual(result.status, 0, result.err)
        with open(os.path.join(out_dir, "tessaro.1"), encoding="utf-8") as f:
            page = f.read()
        section = page.split(".SH ENVIRONMENT", 1)[1].split("\n.SH ", 1)[0]
        in_manual = re.findall(r"^\.TP\n(.+)$", section, re.M)
        table = self.text.split("## Environment variables", 1)[1].split("\n## ", 1)[0]
        in_readme = re.findall(r"^\| `([^|]+)` \|", table, re.M)
        self.assertEqual([name.replace("`", "") for name in in_readme],
                         [name.replace("\\fB", "").replace("\\fR", "") for name in in_manual])


if __name__ == "__main__":
    unittest.main()
