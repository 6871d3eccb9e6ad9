"""The `terminal` and `webhooks` commands: fixed messages, checks, and the endless wait of `listen`."""
import os
import signal
import subprocess
import time
import unittest

import support
from config_support import Case, GLOBAL_FLAGS


class TerminalTest(Case):
    def test_pair_reads_the_code(self):
        cases = [(b"1234\n", "1234"), (b"  1234  \r\n", "1234"), (b"\n", ""), (b"", ""), (b"12 34\n", "12")]
        for stdin, code in cases:
            with self.subTest(stdin=stdin):
                r = self.run_tessaro("terminal", "pair", "--serial", "PAX1", "extra", stdin=stdin)
                self.assertEqual((r.status, r.out), (0, "Pairing terminal PAX1...\n"
                                                        "Enter the pairing code shown on the terminal:\n"
                                                        f"Pairing terminal PAX1 with code {code}...\n"), r.err)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

    def test_messages(self):
        cases = [
            (["terminal", "pay", "abc", "--terminal", "T1"], "Initiating $abc payment on terminal T1...\n"),
            (["terminal", "pay", "--terminal=PAX 9", "50.00"], "Initiating $50.00 payment on terminal PAX 9...\n"),
            (["terminal", "status", "extra"], "Connected terminals:\n  (fetching...)\n"),
            (["webhooks", "list", "extra"], "Webhook endpoints:\n  (fetching...)\n"),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                r = self.run_tessaro(*args)
                self.assertEqual((r.status, r.out), (0, out), r.err)

    def test_rejections(self):
        cases = [
            (["terminal", "pair"], 'required flag(s) "serial" not set'),
            (["terminal", "pair", "--serial", ""], "--serial is required"),
            (["terminal", "pay"], "accepts 1 arg(s), received 0"),
            (["terminal", "pay", "1", "2", "--terminal", "T"], "accepts 1 arg(s), received 2"),
            (["terminal", "pay", "5"], 'required flag(s) "terminal" not set'),
            (["terminal", "pay", "5", "--terminal="], "--terminal is required"),
            (["webhooks", "listen"], 'required flag(s) "forward-to" not set'),
            (["webhooks", "listen", "--forward-to", ""], "--forward-to is required"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_tessaro(*args, timeout=30)
                self.assertFails(r, message)
                self.assertEqual(r.out, "")

    def test_group_help_lists_in_order(self):
        r = self.run_tessaro("terminal")
        self.assertEqual(r.status, 0)
        self.assertEqual(
            r.out,
            "Manage POS terminal devices\n"
            "\n"
            "Usage:\n"
            "  tessaro terminal [command]\n"
            "\n"
            "Available Commands:\n"
            "  pair        Pair a POS terminal device\n"
            "  status      Show status of connected terminals\n"
            "  pay         Initiate a payment on a terminal\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for terminal\n"
            "\n" + GLOBAL_FLAGS + "\n"
            "Use \"tessaro terminal [command] --help\" for more information about a command.\n")
        r = self.run_tessaro("webhooks")
        self.assertIn("Available Commands:\n"
                      "  listen      Forward webhook events to a local URL\n"
                      "  list        List registered webhook endpoints\n", r.out)


class ListenTest(Case):
    def start(self, *args):
        proc = subprocess.Popen([support.BIN, "webhooks", "listen", *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(), cwd=self.home)
        def stop():
            proc.kill()
            proc.communicate()
        self.addCleanup(stop)
        out = b""
        while not out.endswith(b"(press Ctrl+C to stop)\n"):
            line = proc.stdout.readline()
            if not line:
                break
            out += line
        return proc, out.decode()

    def test_announces_then_waits_until_a_signal(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                proc, out = self.start("--forward-to", "x")
                self.assertEqual(out, "Listening for webhook events...\n"
                                      "Forwarding to: x\n"
                                      "Ready! Waiting for events... (press Ctrl+C to stop)\n")
                # Asleep, not spinning (allowing it a moment to get there).
                for _ in range(2000):
                    with open(f"/proc/{proc.pid}/stat") as f:
                        state = f.read().rsplit(")", 1)[1].split()[0]
                    if state == "S":
                        break
                    time.sleep(0.005)
                self.assertEqual(state, "S")
                self.assertIsNone(proc.poll())
                proc.send_signal(sig)
                proc.wait(timeout=60)
                self.assertEqual(proc.returncode, -sig)

    def test_events_filter(self):
        cases = [
            (["--events", "a,b", "--events", "c"], "Events filter: [a b c]\n"),
            (["--events", '"x,y"'], "Events filter: [x,y]\n"),
            (["--events", "a,,b"], "Events filter: [a  b]\n"),
            (["--events", " spaced , kept "], "Events filter: [ spaced   kept ]\n"),
            (["--events", ""], ""),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                proc, out = self.start("--forward-to", "http://localhost:3000/webhooks", *args)
                self.assertEqual(out, "Listening for webhook events...\n"
                                      "Forwarding to: http://localhost:3000/webhooks\n" + line +
                                      "Ready! Waiting for events... (press Ctrl+C to stop)\n")

    def test_malformed_events(self):
        r = self.run_tessaro("webhooks", "listen", "--forward-to", "x", "--events", 'a"b', timeout=30)
        self.assertEqual(r.status, 1)
        self.assertTrue(r.err_without_warnings().startswith('Error: invalid argument "a\\"b" for "--events" flag: '),
                        r.err)

    def test_help(self):
        r = self.run_tessaro("webhooks", "listen", "--help")
        self.assertEqual((r.status, r.out), (0,
            "Listen for Tessaro webhook events and forward them to a local server.\n"
            "This is useful during development to test webhook handlers without\n"
            "deploying to a public URL.\n"
            "\n"
            "Usage:\n"
            "  tessaro webhooks listen [flags]\n"
            "\n"
            "Examples:\n"
            "  # Forward all events to localhost\n"
            "  tessaro webhooks listen --forward-to http://localhost:3000/webhooks\n"
            "\n"
            "  # Forward specific events only\n"
            "  tessaro webhooks listen \\\n"
            "    --forward-to http://localhost:3000/webhooks \\\n"
            "    --events subscription.created,payment.completed\n"
            "\n"
            "Flags:\n"
            "      --events strings      Comma-separated list of event types to listen for\n"
            "      --forward-to string   Local URL to forward events to (required)\n"
            "  -h, --help                help for listen\n"
            "\n" + GLOBAL_FLAGS))


if __name__ == "__main__":
    unittest.main()
