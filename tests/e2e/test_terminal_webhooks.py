"""The `terminal` and `webhooks` commands: terminals report that nothing can
be sent, `webhooks list` is `webhook-endpoints list`, and `webhooks listen`
polls a stub API and forwards signed events to a second loopback server."""
import calendar
import hashlib
import hmac
import json
import os
import re
import signal
import subprocess
import time
import unittest
from urllib.parse import parse_qs, urlsplit

import support
from config_support import Case, GLOBAL_FLAGS, file_text, write_config
from stub_server import Reply, StubServer, free_port

KEY = "tsr_test_webhooks_0123456789"
UNREACHABLE = "Error: terminals cannot be reached with this API yet; nothing was sent"


def event(n, type_="invoice.paid"):
    return {"id": f"evt_{n}", "object": "event", "type": type_, "created": 1777627800 + n,
            "data": {"object": {"id": f"inv_{n}", "note": "<&> \u00e9"}}}


def page(*events):
    """A 200 answer to GET /events; the events are given newest first."""
    return Reply(200, json.dumps(list(events)), headers=[("Content-Type", "application/json")])


def query(recorded):
    return {k: v[0] for k, v in parse_qs(urlsplit(recorded.target).query).items()}


def spans(ids):
    """Event ids as runs of consecutive numbers, anything else as it is:
    ["evt_1", "evt_2", "evt_5", "x"] -> [(1, 2), (5, 5), "x"]. Long lists
    compare without a slow diff."""
    out = []
    for text in ids:
        n = int(text[4:]) if re.fullmatch(r"evt_\d+", text or "") else None
        if n is None:
            out.append(text)
        elif out and isinstance(out[-1], tuple) and out[-1][1] + 1 == n:
            out[-1] = (out[-1][0], n)
        else:
            out.append((n, n))
    return out


def wait_for(condition, what):
    """Polls until condition() holds; the generous limit only stops a hang."""
    for _ in range(3000):
        if condition():
            return
        time.sleep(0.01)
    raise AssertionError("gave up waiting for " + what)


class TerminalTest(Case):
    def test_each_command_says_nothing_was_sent(self):
        cases = [
            (["terminal", "pair", "--serial", "PAX1", "extra"], "terminal PAX1 was not paired"),
            (["terminal", "status", "extra"], "no terminal status is known"),
            (["terminal", "pay", "abc", "--terminal", "T1"], "no payment of abc was started on terminal T1"),
            (["terminal", "pay", "--terminal=PAX 9", "50.00"], "no payment of 50.00 was started on terminal PAX 9"),
        ]
        for args, detail in cases:
            with self.subTest(args=args):
                # A pairing code on standard input is not asked for.
                r = self.run_tessaro(*args, stdin=b"1234\n")
                self.assertEqual((r.status, r.out, r.err_without_warnings()),
                                 (1, "", f"{UNREACHABLE} ({detail})\n"))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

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


class WebhooksListTest(Case):
    def test_same_request_and_output_as_webhook_endpoints_list(self):
        endpoints = [{"id": "we_1", "url": "https://example.com/h", "status": "enabled"},
                     {"id": "we_2", "url": "https://example.com/k", "status": "disabled"}]
        cases = [
            # reply, global flags, expected standard output of both commands
            (Reply(200, json.dumps(endpoints)), ["--table"],
             "ID    URL                    STATUS  \n"
             "----  ---------------------  --------\n"
             "we_1  https://example.com/h  enabled \n"
             "we_2  https://example.com/k  disabled\n"),
            (Reply(200, json.dumps(endpoints)), ["--json"], json.dumps(endpoints, indent=2, sort_keys=True) + "\n"),
            (Reply(200, '[ ]'), ["--agent"], "[ ]\n"),
            (Reply(200, "[]"), ["-o", "table"], "No results.\n"),
            (Reply(404, '{"error":{"code":"not_found"}}'), [], ""),
        ]
        for reply, flags, out in cases:
            with self.subTest(flags=flags, status=reply.status):
                results = []
                for command in (["webhooks", "list"], ["webhook-endpoints", "list"]):
                    with StubServer([reply]) as api:
                        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY, base_url=api.url))
                        r = self.run_tessaro(*command, *flags)
                    self.assertEqual(len(api.requests), 1)
                    sent = api.requests[0]
                    results.append((r.status, r.out, r.err_without_warnings().split("Usage:")[0],
                                    sent.method, sent.target, [h for h in sent.headers if h[0].lower() != "host"]))
                self.assertEqual(results[0], results[1])
                self.assertEqual(results[0][:2], (0 if reply.status < 400 else 1, out))
                self.assertEqual(results[0][3:5], ("GET", "/webhook-endpoints"))


class ListenTest(Case):
    FORWARD = "http://localhost:3000/webhooks"

    def use_api(self, replies):
        api = StubServer(replies).__enter__()
        self.addCleanup(api.__exit__)
        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY, base_url=api.url))
        return api

    def start(self, *args, poll_ms="50", **env):
        proc = subprocess.Popen([support.BIN, "webhooks", "listen", *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.env(TESSARO_WEBHOOKS_POLL_MS=poll_ms, **env), cwd=self.home)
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

    def stop(self, proc, sig=signal.SIGINT):
        """Signals the listener; returns the rest of its output and its standard error."""
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, -sig, err)
        return out.decode(), "".join(line for line in err.decode().splitlines(keepends=True) if " WARN " not in line)

    def head(self, forward, *lines, secret=None):
        """The lines written before the first poll; the secret line is checked apart."""
        return ("Listening for webhook events...\n"
                f"Forwarding to: {forward}\n" + "".join(lines) +
                f"Webhook signing secret: {secret}\n"
                "Ready! Waiting for events... (press Ctrl+C to stop)\n")

    def test_announces_then_waits_until_a_signal(self):
        api = self.use_api([page()])
        secrets = set()
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                proc, out = self.start("--forward-to", self.FORWARD, poll_ms="2000")
                secret = out.splitlines()[-2].rpartition(" ")[2]
                self.assertRegex(secret, "^whsec_[0-9a-f]{48}$")
                secrets.add(secret)
                self.assertEqual(out, self.head(self.FORWARD, secret=secret))
                polls = len(api.requests)
                wait_for(lambda: len(api.requests) > polls, "the first poll")
                # Asleep between polls, not spinning (allowing it a moment to get there).
                for _ in range(2000):
                    with open(f"/proc/{proc.pid}/stat") as f:
                        state = f.read().rsplit(")", 1)[1].split()[0]
                    if state == "S":
                        break
                    time.sleep(0.005)
                self.assertEqual(state, "S")
                self.assertIsNone(proc.poll())
                self.assertEqual(self.stop(proc, sig), ("", ""))
        self.assertEqual(len(secrets), 2, "a new secret each run")

    def test_events_filter(self):
        self.use_api([page()])
        cases = [
            (["--events", "a,b", "--events", "c"], "Events filter: [a b c]\n"),
            (["--events", '"x,y"'], "Events filter: [x,y]\n"),
            (["--events", "a,,b"], "Events filter: [a  b]\n"),
            (["--events", " spaced , kept "], "Events filter: [ spaced   kept ]\n"),
            (["--events", ""], ""),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                proc, out = self.start("--forward-to", self.FORWARD, "--secret", "s", *args)
                self.assertEqual(out, self.head(self.FORWARD, line, secret="s"))

    def test_bad_forward_url_fails_before_any_request(self):
        api = self.use_api([page()])
        for url in ["x", "localhost:3000/webhooks", "ftp://localhost/x", "http://", "http:///path", "https:?x", "file:///tmp/x"]:
            with self.subTest(url=url):
                r = self.run_tessaro("webhooks", "listen", "--forward-to", url, timeout=30)
                self.assertFails(r, f'invalid --forward-to URL "{url}": it must be an http or https URL with a host')
                self.assertEqual(r.out, "")
        self.assertEqual(api.requests, [])

    def test_forwards_new_events_oldest_first_signed(self):
        # The API: two events, a 503 asking for a retry, then one more event
        # of a type outside the filter beside one inside it, then nothing new.
        api = self.use_api([
            page(event(2, "customer.created"), event(1)),
            Reply(503, "busy", headers=[("Retry-After", "0")]),
            page(event(4), event(3, "other.type")),
            page(),
        ])
        # The local server: fine, then failing; the listener goes on.
        with StubServer([Reply(200, "ok"), Reply(500, "boom"), Reply(204)]) as hooks:
            url = hooks.url + "/hooks?x=1"
            proc, out = self.start("--forward-to", url, "--events", "invoice.paid,customer.created",
                                   "--secret", "whsec_fixed")
            wait_for(lambda: len(api.requests) >= 5, "a poll after the last event")
            out, err = self.stop(proc)
        self.assertNotIn(KEY, out + err)

        # What the local server received, in order.
        self.assertEqual([r.header("Tessaro-Event-Id") for r in hooks.requests], ["evt_1", "evt_2", "evt_4"])
        for recorded, sent in zip(hooks.requests, [event(1), event(2, "customer.created"), event(4)]):
            self.assertEqual((recorded.method, recorded.target), ("POST", "/hooks?x=1"))
            self.assertEqual(json.loads(recorded.body), sent)
            self.assertEqual(recorded.header("Content-Type"), "application/json")
            self.assertEqual(recorded.header("Tessaro-Event-Type"), sent["type"])
            t, _, v1 = recorded.header("Tessaro-Signature").partition(",")
            self.assertRegex(t, r"^t=\d+$")
            expected = hmac.new(b"whsec_fixed", t[2:].encode() + b"." + recorded.body, hashlib.sha256).hexdigest()
            self.assertEqual(v1, "v1=" + expected)
            names = [n.lower() for n in recorded.header_names()]
            self.assertNotIn("x-api-key", names)
            self.assertNotIn("authorization", names)

        # What the API was asked: the key, the filter, the start time, then the cursor.
        first = query(api.requests[0])
        self.assertEqual((first["limit"], first["types"]), ("100", "invoice.paid,customer.created"))
        self.assertAlmostEqual(int(first["created_gte"]), time.time(), delta=600)
        self.assertNotIn("ending_before", first)
        self.assertEqual([query(r).get("ending_before") for r in api.requests[1:5]], ["evt_2", "evt_2", "evt_4", "evt_4"])
        self.assertTrue(all(r.header("X-Api-Key") == KEY for r in api.requests))

        # One line per event with the local server's answer; one warning per retry.
        lines = [line.split(" ", 1)[1] for line in out.splitlines()]
        self.assertEqual(lines, [f"--> invoice.paid evt_1 <-- 200 POST {url}",
                                 f"--> customer.created evt_2 <-- 500 POST {url}",
                                 f"--> invoice.paid evt_4 <-- 204 POST {url}"])
        self.assertEqual(err.count("Warning: GET /events answered HTTP 503; retrying in 0s\n"), 1, err)

    def test_first_poll_walks_back_through_full_pages(self):
        events = [event(n) for n in range(101, 0, -1)]  # newest first
        def reply(recorded, _port):
            q = query(recorded)
            if "ending_before" in q:
                return page()
            after = q.get("starting_after")
            start = 0 if after is None else [e["id"] for e in events].index(after) + 1
            return page(*events[start:start + int(q["limit"])])
        api = self.use_api([reply])
        with StubServer([Reply(200)]) as hooks:
            proc, _ = self.start("--forward-to", hooks.url)
            wait_for(lambda: any("ending_before" in query(r) for r in api.requests), "the cursor")
            self.stop(proc)
        self.assertEqual([query(r).get("starting_after") for r in api.requests[:2]], [None, "evt_2"])
        self.assertEqual([r.header("Tessaro-Event-Id") for r in hooks.requests],
                         [f"evt_{n}" for n in range(1, 102)])
        self.assertEqual(query(api.requests[2])["ending_before"], "evt_101")

    def test_endless_walk_forwards_as_it_goes_and_holds_little(self):
        # Every page of the first walk is full of older events: fifteen pages
        # (evt_1500 down to evt_1), then the API stops answering.
        def reply(recorded, _port):
            after = query(recorded).get("starting_after")
            newest = 1500 if after is None else int(after[4:]) - 1
            if newest < 1:
                return Reply(200, "[]", delay=30)
            return page(*[event(n) for n in range(newest, newest - 100, -1)])
        api = self.use_api([reply])
        with StubServer([Reply(200)]) as hooks:
            proc, _ = self.start("--forward-to", hooks.url)
            forwarded = [proc.stdout.readline().decode() for _ in range(1000)]
            wait_for(lambda: len(api.requests) >= 16, "the request that is not answered")
            out, _ = self.stop(proc)
        # The newest ten pages went out oldest first while the walk went on.
        shown = [re.fullmatch(rf".+? --> invoice\.paid (evt_\d+) <-- 200 POST {re.escape(hooks.url)}\n", line)
                 for line in forwarded]
        self.assertEqual(spans([m.group(1) if m else line for m, line in zip(shown, forwarded)]), [(501, 1500)])
        self.assertEqual(spans([r.header("Tessaro-Event-Id") for r in hooks.requests]), [(501, 1500)])
        self.assertEqual([query(r).get("starting_after") for r in api.requests],
                         [None] + [f"evt_{n}" for n in range(1401, 0, -100)])
        # What was held when the listener stopped: one line with its count.
        self.assertEqual([line.split(" ", 1)[1] for line in out.splitlines()],
                         ["--> 500 events not forwarded: the listener stopped (evt_1 to evt_500)"])

    def test_times_are_utc_whatever_the_zone(self):
        self.use_api([page(event(1)), page()])
        with StubServer([Reply(200)]) as hooks:
            proc, _ = self.start("--forward-to", hooks.url, TZ="JST-9")
            line = proc.stdout.readline().decode()
            self.stop(proc)
        stamp, _, rest = line.partition(" ")
        self.assertEqual(rest, f"--> invoice.paid evt_1 <-- 200 POST {hooks.url}\n")
        self.assertRegex(stamp, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        # Nine hours off would mean the local time labelled as UTC.
        at = calendar.timegm(time.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ"))
        self.assertAlmostEqual(at, time.time(), delta=600)

    def test_local_server_down_gets_its_line(self):
        self.use_api([page(event(1)), page(event(2))])
        url = f"http://127.0.0.1:{free_port()}/hooks"
        proc, _ = self.start("--forward-to", url)
        lines = [proc.stdout.readline().decode().split(" ", 1)[1] for _ in range(2)]
        self.stop(proc)
        self.assertEqual(lines, [f'--> invoice.paid evt_{n} <-- request failed: Post "{url}": connection refused\n'
                                 for n in (1, 2)])

    def test_api_failures(self):
        cases = [
            # replies, expected end
            ([Reply(401, '{"error":{"code":"unauthorized"}}')], "HTTP 401"),
            ([Reply(403, "no")], "HTTP 403"),
            ([Reply(200, '{"data":[]}')], "unexpected answer to GET /events: not a list of events"),
            ([Reply(200, '[{"type":"x"}]')], 'unexpected answer to GET /events: an event without an "id"'),
        ]
        for replies, message in cases:
            with self.subTest(message=message):
                self.use_api(replies)
                r = self.run_tessaro("webhooks", "listen", "--forward-to", self.FORWARD,
                                     env=self.env(TESSARO_WEBHOOKS_POLL_MS="50"))
                self.assertFails(r, message)
                if message.startswith("HTTP"):
                    self.assertIn("Error: " + message + "\n" + replies[0].body.decode(), r.err)

    def test_network_failures_are_retried_with_backoff(self):
        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY,
                                          base_url=f"http://127.0.0.1:{free_port()}"))
        proc, _ = self.start("--forward-to", self.FORWARD, poll_ms="10")
        warnings = []
        while len(warnings) < 3:
            line = proc.stderr.readline().decode()
            self.assertTrue(line, "the listener ended")
            if line.startswith("Warning:"):
                warnings.append(line)
        self.stop(proc, signal.SIGTERM)
        for line, delay in zip(warnings, ["0.01s", "0.02s", "0.04s"]):
            self.assertRegex(line, r'^Warning: request failed: Get "http://127\.0\.0\.1:\d+/events\?created_gte=\d+'
                                   r'&limit=100": connection refused; retrying in ' + delay.replace(".", r"\.") + "\n$")

    def test_api_requests_keep_to_the_request_settings(self):
        # A base URL ending in a slash: the path is joined as every command joins it.
        api = self.use_api([page()])
        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY, base_url=api.url + "/"))
        proc, _ = self.start("--forward-to", self.FORWARD)
        wait_for(lambda: api.requests, "the first poll")
        self.stop(proc)
        self.assertRegex(api.requests[0].target, r"^/events\?created_gte=")

        # A page above the answer cap is not held: it is retried like a failed request.
        api = self.use_api([page(*[dict(event(n), pad="x" * 20000) for n in range(100, 0, -1)])])
        proc, _ = self.start("--forward-to", self.FORWARD, poll_ms="10", TESSARO_MAX_ANSWER_MB="1")
        wait_for(lambda: len(api.requests) >= 2, "a second request")
        out, err = self.stop(proc)
        self.assertEqual(out, "")
        self.assertTrue(err.startswith("Warning: failed to read response: answer exceeds 1 MiB; retrying in 0.01s\n"),
                        err)

        # An invalid limit ends the command before anything is printed or sent.
        api = self.use_api([page()])
        r = self.run_tessaro("webhooks", "listen", "--forward-to", self.FORWARD,
                             env=self.env(TESSARO_MAX_ANSWER_MB="0"))
        self.assertFails(r, 'invalid TESSARO_MAX_ANSWER_MB "0": want a whole number of MiB from 1 to 1048576')
        self.assertEqual((r.out, api.requests), ("", []))

    def test_signal_while_forwarding_reports_what_was_left(self):
        self.use_api([page(event(2), event(1)), page()])
        with StubServer([Reply(200, delay=30)]) as hooks:
            proc, _ = self.start("--forward-to", hooks.url)
            wait_for(lambda: hooks.requests, "the first forward")
            out, _ = self.stop(proc)
        lines = [line.split(" ", 1)[1] for line in out.splitlines()]
        self.assertEqual(lines, ["--> invoice.paid evt_1 <-- interrupted: the local server may or may not have received it",
                                 "--> 1 event not forwarded: the listener stopped (evt_2)"])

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
            "      --secret string       Signing secret for the Tessaro-Signature header (default: a new random whsec_ secret)\n"
            "\n" + GLOBAL_FLAGS))


if __name__ == "__main__":
    unittest.main()
