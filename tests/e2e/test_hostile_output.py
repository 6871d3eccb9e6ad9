"""What the program writes when the server's text holds terminal control
sequences, when its output cannot be written, and for integers no double
holds: shown visibly on a terminal, exact elsewhere, never silently lost."""
import json
import os
import pty
import select
import signal
import subprocess
import tty
import unittest

import support
from stub_server import Reply, StubServer
from support import TessaroTestCase

KEY = "tsr_test_hostile_0123456789"

# Window title (OSC 0) with BEL, clear screen, clipboard (OSC 52), carriage
# return and the C1 CSI, in a key and in values.
HOSTILE = "A\x1b]0;pwned\x07B\x1b[2J\x1b]52;c;ZWNobw==\x1b\\\rC\u009b31m"
LIST_BODY = json.dumps([{"id": "cus_1", "na\x1b[7mme": HOSTILE, "tab": "x\ty"}]).encode()
OBJECT_BODY = json.dumps({"id": "cus_1", "na\x1b[7mme": HOSTILE}).encode()
YAML_HOSTILE = b'"na\\e[7mme": "A\\e]0;pwned\\aB\\e[2J\\e]52;c;ZWNobw==\\e\\\\\\rC\\x9B31m"\n'
TEXT_BODY = b"not json \x1b]0;pwned\x07 \x1b[2J\r\xc2\x9b done"

# Bytes a terminal would obey: C0 controls other than LF (and TAB), DEL, C1.
FORBIDDEN = [bytes([b]) for b in range(0x20) if b not in (0x0A, 0x09)] + [b"\x7f"] + \
    [bytes([0xC2, b]) for b in range(0x80, 0xA0)]


class HostileCase(TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def run_on(self, args, reply, stdout_tty=False, stderr_tty=False):
        """Runs the command against one scripted answer; the chosen streams
        are a raw pseudo-terminal. Returns (status, out bytes, err bytes)."""
        with StubServer([reply]) as stub:
            self.write_config(stub.url)
            terminals = {}
            for name, wanted in (("out", stdout_tty), ("err", stderr_tty)):
                if wanted:
                    master, slave = pty.openpty()
                    tty.setraw(slave)
                    terminals[name] = (master, slave)
            proc = subprocess.Popen(
                [support.BIN, *args], stdin=subprocess.DEVNULL,
                stdout=terminals["out"][1] if "out" in terminals else subprocess.PIPE,
                stderr=terminals["err"][1] if "err" in terminals else subprocess.PIPE,
                env=self.env(), cwd=self.home)
            for _, slave in terminals.values():
                os.close(slave)
            captured = {name: b"" for name in terminals}
            out, err = b"", b""
            while terminals:
                ready = select.select([m for m, _ in terminals.values()], [], [], 60)[0]
                self.assertTrue(ready, "no output within a minute")
                for name, (master, _) in list(terminals.items()):
                    if master in ready:
                        try:
                            chunk = os.read(master, 65536)
                        except OSError:
                            chunk = b""
                        if chunk:
                            captured[name] += chunk
                        else:
                            os.close(master)
                            del terminals[name]
            pipe_out, pipe_err = proc.communicate(timeout=60)
            out = captured.get("out", pipe_out or b"")
            err = captured.get("err", pipe_err or b"")
        return proc.returncode, out, err

    def assert_safe(self, data):
        for seq in FORBIDDEN:
            self.assertNotIn(seq, data)


class TerminalSafetyTest(HostileCase):
    def test_decoded_output_by_mode_and_stream(self):
        raw_hostile = HOSTILE.encode()
        cases = [
            # args, body, printed on a terminal, printed into a pipe
            (["--table"], LIST_BODY, [b"A\\x1b]0;pwned\\x07B\\x1b[2J\\x1b]52;c;ZWNobw==\\x1b\\\\rC\\u009b31m",
                                      b"NA\\x1b[7MME", b"x\\ty"], [raw_hostile, b"x\ty"]),
            (["-o", "csv"], LIST_BODY, [b"A\\x1b]0;pwned\\x07B", b"na\\x1b[7mme", b"x\ty"],
             [b'"' + raw_hostile + b'"', b"na\x1b[7mme"]),
            # YAML writes control characters as escapes in double quotes,
            # on a terminal and elsewhere alike.
            (["-o", "yaml"], OBJECT_BODY, [YAML_HOSTILE], [YAML_HOSTILE]),
            (["--table"], OBJECT_BODY, [b"na\\x1b[7mme" + b" " * 10 + b"A\\x1b]0;pwned"],
             [b"na\x1b[7mme" + b" " * 13 + raw_hostile]),
            (["--json"], LIST_BODY, [b"\\u001b]0;pwned\\u0007", b"\\u009b31m"],
             [b"\\u001b]0;pwned\\u0007", b"\xc2\x9b31m"]),
            (["--agent"], LIST_BODY, [LIST_BODY], [LIST_BODY]),
            ([], TEXT_BODY, [b"not json \\x1b]0;pwned\\x07 \\x1b[2J\\r\\u009b done\n"], [TEXT_BODY + b"\n"]),
        ]
        for args, body, on_terminal, in_pipe in cases:
            for terminal in (True, False):
                with self.subTest(args=args, body=body[:12], terminal=terminal):
                    status, out, err = self.run_on(["customers", "list", *args], Reply(200, body),
                                                   stdout_tty=terminal)
                    self.assertEqual(status, 0, err)
                    if args == ["--agent"]:
                        self.assertEqual(out, body + b"\n")
                        continue
                    for expected in (on_terminal if terminal else in_pipe):
                        self.assertIn(expected, out)
                    if terminal:
                        self.assert_safe(out.replace(b"\t", b""))

    def test_error_body_on_standard_error(self):
        body = b'{"error":"nope \x1b]0;pwned\x07\r\xc2\x9b"}'
        for terminal in (True, False):
            with self.subTest(terminal=terminal):
                status, out, err = self.run_on(["customers", "list"], Reply(404, body), stderr_tty=terminal)
                self.assertEqual(status, 1)
                self.assertEqual(out, b"")
                if terminal:
                    self.assertIn(b'HTTP 404\n{"error":"nope \\x1b]0;pwned\\x07\\r\\u009b"}', err)
                    self.assert_safe(err)
                else:
                    self.assertIn(b"HTTP 404\n" + body, err)
        # Agent mode copies the body to standard output byte for byte.
        status, out, _ = self.run_on(["customers", "list", "--agent"], Reply(404, body), stdout_tty=True)
        self.assertEqual((status, out), (1, body + b"\n"))
        # The webhook listener shows an error answer as every command does.
        status, _, err = self.run_on(["webhooks", "listen", "--forward-to", "http://127.0.0.1:9/hooks"],
                                     Reply(404, body), stderr_tty=True)
        self.assertEqual(status, 1)
        self.assertIn(b'HTTP 404\n{"error":"nope \\x1b]0;pwned\\x07\\r\\u009b"}', err)
        self.assert_safe(err)


class WriteErrorTest(HostileCase):
    def run_with_stdout(self, stdout, preexec_fn=None, body=LIST_BODY):
        with StubServer([Reply(200, body)]) as stub:
            self.write_config(stub.url)
            proc = subprocess.run([support.BIN, "customers", "list", "--json"], stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=subprocess.PIPE, env=self.env(), cwd=self.home,
                                  preexec_fn=preexec_fn, timeout=60)
        err = proc.stderr.decode("utf-8", "surrogateescape")
        return proc.returncode, "".join(line for line in err.splitlines(keepends=True) if " WARN " not in line)

    def test_failed_writes_are_reported(self):
        with open("/dev/full", "wb") as full:
            self.assertEqual(self.run_with_stdout(full), (1, "write error: no space left on device\n"))
        # A closed standard output (`>&-`).
        self.assertEqual(self.run_with_stdout(None, preexec_fn=lambda: os.close(1)),
                         (1, "write error: bad file descriptor\n"))

    def test_closed_pipe_ends_quietly(self):
        # The reader is gone before anything is written, with SIGPIPE left
        # at its default and with it ignored: either way no message, and
        # the end of a SIGPIPE.
        big = json.dumps([{"id": f"cus_{i}"} for i in range(20000)]).encode()
        for ignore in (False, True):
            with self.subTest(ignore_sigpipe=ignore):
                read_end, write_end = os.pipe()
                os.close(read_end)
                preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore else None
                try:
                    status, err = self.run_with_stdout(write_end, preexec_fn=preexec, body=big)
                finally:
                    os.close(write_end)
                self.assertEqual((status, err), (-signal.SIGPIPE, ""))


class LargeIntegerTest(HostileCase):
    def test_integers_keep_their_digits_in_every_mode(self):
        body = b'[{"id":9223372036854775807,"n":1.5e6,"small":42,"neg":-18446744073709551617}]'
        cases = [
            (["--json"], b'"id": 9223372036854775807,\n    "n": 1500000,\n    "neg": -18446744073709551617'),
            (["--table"], b"9223372036854775807  1.5e+06  42     -18446744073709551617"),
            (["-o", "csv"], b"9223372036854775807,1.5e+06,42,-18446744073709551617\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, out, err = self.run_on(["customers", "list", *args], Reply(200, body))
                self.assertEqual(status, 0, err)
                self.assertIn(expected, out)
        status, out, _ = self.run_on(["customers", "list", "-o", "yaml"], Reply(200, b'{"id":12345678901234567890}'))
        self.assertEqual((status, out), (0, b"id: 12345678901234567890\n"))


if __name__ == "__main__":
    unittest.main()
