"""--paginate: every page of a list, printed as one answer holding all the
records would print, in each paging style and output mode; the stop rules,
--max-items, retries, failures, the credential's origin, `api --paginate`,
several HTTP/1.1 connections side by side, and one HTTP/2 connection for all
pages."""
import json
import os
import re
import threading
import unittest
from urllib.parse import parse_qs, urlsplit

from real_servers import Nginx
from stub_server import Reply, StubServer
from support import TessaroTestCase

KEY = "tsr_test_pages_0123456789"

# Records as a server writes them: odd spacing inside (agent mode keeps the
# bytes), text that needs quoting in CSV and escaping in JSON.
RECORDS = [
    '{"id": "cus_%03d",  "name": "Ann, \\"%d\\" \u00e9", "balance": %d, "tags": ["a"]}' % (i, i, i * 10 - 30)
    for i in range(8)
]
PAGE = 3  # --limit in the tests below


def query(recorded):
    return {k: v[0] for k, v in parse_qs(urlsplit(recorded.target).query, keep_blank_values=True).items()}


def body(records):
    return "[\n  " + ",\n  ".join(records) + "\n]"


def pager(style, has_more_header, records=RECORDS):
    """A reply function serving `records` by the query of each request."""
    def reply(recorded, _port):
        q = query(recorded)
        size = int(q["limit"])
        if style == "offset":
            start = int(q.get("offset", "0"))
        elif style == "page":
            start = (int(q.get("page", "1")) - 1) * size
        else:
            after = q.get("starting_after")
            start = 0 if after is None else [json.loads(r)["id"] for r in records].index(after) + 1
        chunk = records[start:start + size]
        headers = [("X-Total-Count", str(len(records)))]
        if has_more_header:
            headers.append(("X-Has-More", "true" if start + size < len(records) else "false"))
        return Reply(200, body(chunk), headers=headers)
    return reply


class PaginateTest(TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def run_against(self, replies, *args):
        with StubServer(replies) as stub:
            self.write_config(stub.url)
            result = self.run_tessaro(*args)
        return result, stub.requests

    def test_styles_and_modes_print_the_merged_answer(self):
        # What one answer holding every record prints in each mode.
        modes = [("--agent",), ("--json",), ("-o", "csv"), ("--table",), ("-o", "yaml")]
        merged = {}
        for mode in modes:
            result, _ = self.run_against([Reply(200, body(RECORDS))], "customers", "list", *mode)
            self.assertEqual(result.status, 0, result.err)
            merged[mode] = result.out
        # Agent mode: one compact array of the records' bytes as received.
        merged[("--agent",)] = "[" + ",".join(RECORDS) + "]\n"
        styles = [
            # command, style, X-Has-More sent, paging parameters of the requests
            (("customers", "list", "--search", "a b"), "offset", False, [("3", "0"), ("3", "3"), ("3", "6")]),
            (("products", "list", "--search", "a b"), "page", True, [("3", "1"), ("3", "2"), ("3", "3")]),
            (("prices", "list", "--currency", "a b"), "cursor", True, [("3", None), ("3", "cus_002"), ("3", "cus_005")]),
        ]
        start_param = {"offset": "offset", "page": "page", "cursor": "starting_after"}
        for command, style, has_more, want_params in styles:
            for mode in modes:
                with self.subTest(style=style, mode=mode):
                    result, requests = self.run_against(
                        [pager(style, has_more)], *command, "--paginate", "--limit", "3", *mode)
                    self.assertEqual((result.status, result.err_without_warnings()), (0, ""))
                    self.assertEqual(result.out, merged[mode])
                    # X-Total-Count bounds the look-ahead: no request beyond the last page.
                    # The pages ahead go out side by side and may arrive in any order;
                    # cursor pages go one after the other.
                    got = [(query(r)["limit"], query(r).get(start_param[style])) for r in requests]
                    if style == "cursor":
                        self.assertEqual(got, want_params)
                    else:
                        self.assertCountEqual(got, want_params)
                    self.assertTrue(all(query(r).get(command[2][2:]) == "a b" for r in requests))

    def test_page_size_defaults_to_the_largest_and_max_items_stops(self):
        records = ['{"id":"r%03d"}' % i for i in range(250)]
        cases = [
            # extra arguments, records printed, requests at most
            ((), 250, 4),
            (("--max-items", "5", "--limit", "3"), 5, 2),
            (("--max-items", "100"), 100, 1),
            (("--offset", "240"), 10, 1),
        ]
        for extra, printed, most in cases:
            with self.subTest(extra=extra):
                result, requests = self.run_against([pager("offset", False, records)],
                                                    "customers", "list", "--paginate", "--agent", *extra)
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(len(json.loads(result.out)), printed)
                self.assertEqual(json.loads(result.out)[-1]["id"], "r%03d" % (printed - 1 + (240 if extra[:1] == ("--offset",) else 0)))
                self.assertLessEqual(len(requests), most)
                self.assertEqual(query(requests[0])["limit"], "3" if "--limit" in extra else "100")

        # The printers that decode each page stop at the same record.
        for mode, parse in ((("--json",), json.loads), (("-o", "csv"), lambda out: out.splitlines()[1:])):
            with self.subTest(mode=mode):
                result, _ = self.run_against([pager("offset", False, records)], "customers", "list", "--paginate",
                                             "--max-items", "5", "--limit", "3", *mode)
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(len(parse(result.out)), 5, result.out)

    def test_failures_leave_the_output_unterminated(self):
        page1 = body(RECORDS[:3])

        def not_a_list(recorded, _port):
            return Reply(200, page1 if query(recorded).get("offset") == "0" else '{"object":"list"}')

        def failing(status, repeat=False):
            def reply(recorded, _port):
                q = query(recorded)
                if q.get("offset") == "0" or repeat:
                    return Reply(200, page1)
                return Reply(status, '{"error":"boom"}')
            return reply

        cases = [
            # replies, message on standard error
            ([failing(500)], "page 2 failed after 3 records: HTTP 500"),
            ([failing(404)], "page 2 failed after 3 records: HTTP 404"),
            ([failing(200, repeat=True)],
             "page 2 failed after 3 records: it repeats the previous page (the server ignored the paging parameter)"),
            ([not_a_list], "page 2 failed after 3 records: the answer is not a JSON list: invalid JSON: "
             "The JSON element does not have the requested type."),
        ]
        for replies, message in cases:
            with self.subTest(message=message):
                result, _ = self.run_against(replies, "customers", "list", "--paginate", "--limit", "3", "--json")
                self.assertEqual(result.status, 1)
                self.assertTrue(result.out.startswith("[\n  {"), result.out)
                self.assertFalse(result.out.rstrip().endswith("]"), result.out)
                self.assertEqual(result.err_without_warnings().splitlines()[-1], message)
                if "HTTP" in message:
                    self.assertIn('{"error":"boom"}', result.err)

    def test_retries_on_busy_answers_and_dropped_connections(self):
        served = pager("offset", True)
        tries = {}

        def flaky(recorded, port):
            offset = query(recorded).get("offset")
            tries[offset] = tries.get(offset, 0) + 1
            if offset == "3" and tries[offset] == 1:
                return Reply(503, "busy", headers=[("Retry-After", "0")])
            if offset == "3" and tries[offset] == 2:
                return Reply(close_without_answer=True)
            if offset == "6" and tries[offset] == 1:
                return Reply(429, "slow down", headers=[("Retry-After", "Thu, 01 Jan 1970 00:00:00 GMT")])
            return served(recorded, port)

        result, requests = self.run_against([flaky], "customers", "list", "--paginate", "--limit", "3", "--agent")
        self.assertEqual((result.status, result.out), (0, "[" + ",".join(RECORDS) + "]\n"), result.err)
        self.assertEqual(tries, {"0": 1, "3": 3, "6": 2})

        # Three retries at most, then the page fails.
        result, requests = self.run_against([Reply(200, body(RECORDS[:3])), Reply(503, "busy", headers=[("Retry-After", "0")])],
                                            "customers", "list", "--paginate", "--limit", "3", "--max-items", "6", "--agent")
        self.assertEqual(result.status, 1)
        self.assertEqual(len(requests), 5)
        # Agent mode reports the failure as a JSON line.
        self.assertEqual(json.loads(result.err_without_warnings().splitlines()[-1]),
                         {"error": {"message": "page 2 failed after 3 records: HTTP 503", "status": 503}})

    def test_key_goes_only_to_the_base_url_origin(self):
        with StubServer([Reply(200, body(RECORDS[3:]))]) as other:
            def redirecting(recorded, port):
                if query(recorded).get("offset") == "3":
                    return Reply(302, headers=[("Location", other.url + "/customers?offset=3")])
                return Reply(200, body(RECORDS[:3]), headers=[("X-Has-More", "true")])

            result, requests = self.run_against([redirecting], "customers", "list", "--paginate", "--limit", "3",
                                                "--max-items", "6", "--agent")
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(len(json.loads(result.out)), 6)
        self.assertTrue(requests and all(r.header("X-Api-Key") == KEY for r in requests))
        self.assertTrue(other.requests and all(r.header("X-Api-Key") is None for r in other.requests))

    def test_pages_over_http1_travel_side_by_side(self):
        # A server over HTTP/1.1 takes one request at a time on a connection:
        # the pages fetched ahead go out on connections of their own. Pages 2
        # to 7 are each held back until all six have come in; the last page
        # is redirected to another origin.
        records = ['{"id":"r%03d"}' % i for i in range(60)]
        served = pager("offset", True, records)
        offsets = list(range(0, 60, PAGE))
        for keep_alive in (True, False):
            with self.subTest(keep_alive=keep_alive), StubServer([served]) as other:
                ahead = threading.Barrier(6, timeout=10)

                def reply(recorded, port):
                    offset = int(query(recorded)["offset"])
                    if offset in offsets[1:7]:
                        try:
                            ahead.wait()
                        except threading.BrokenBarrierError:
                            pass
                    if offset == offsets[-1]:
                        return Reply(302, headers=[("Location", other.url + recorded.target)])
                    return served(recorded, port)

                with StubServer([reply], keep_alive=keep_alive) as stub:
                    self.write_config(stub.url)
                    result = self.run_tessaro("customers", "list", "--paginate", "--limit", str(PAGE), "--agent")
                self.assertEqual((result.status, result.err_without_warnings()), (0, ""))
                self.assertEqual(result.out, "[" + ",".join(records) + "]\n")
                self.assertEqual(sorted(int(query(r)["offset"]) for r in stub.requests), offsets)
                # Six in flight at once, the look-ahead, and never more.
                self.assertEqual(stub.most_in_flight, 6)
                connections = {r.connection for r in stub.requests}
                if keep_alive:
                    self.assertTrue(1 < len(connections) <= 6, connections)
                else:
                    self.assertEqual(len(connections), len(offsets))
                # The key went out on every connection to the API, and not to the other origin.
                self.assertTrue(all(r.header("X-Api-Key") == KEY for r in stub.requests))
                self.assertEqual([r.header("X-Api-Key") for r in other.requests], [None])

    def test_api_paginate(self):
        result, requests = self.run_against([pager("offset", False)], "api", "GET", "/customers?limit=3&search=a%20b",
                                            "--paginate")
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(result.out, "[" + ",".join(RECORDS) + "]\n")
        # The pages ahead go out side by side and may arrive in any order.
        self.assertCountEqual([urlsplit(r.target).query for r in requests],
                              ["limit=3&search=a%20b&offset=0", "limit=3&search=a%20b&offset=3", "limit=3&search=a%20b&offset=6"])
        refusals = [
            (("api", "GET", "/customers/cus_1", "--paginate"), "--paginate: GET /customers/cus_1 is not a list operation that pages"),
            (("api", "POST", "/customers", "--paginate"), "--paginate: POST /customers is not a list: only GET requests page"),
            (("customers", "list", "--max-items", "3"), "--max-items needs --paginate"),
        ]
        for args, message in refusals:
            with self.subTest(args=args):
                result, requests = self.run_against([Reply(200, "[]")], *args)
                self.assertEqual((result.status, requests), (1, []))
                # Refused like any other failed check: the message, the usage, the message.
                err = result.err_without_warnings()
                self.assertTrue(err.startswith("Error: " + message + "\nUsage:\n"), err)
                self.assertTrue(err.endswith("\n" + message + "\n"), err)

    def run_env(self, replies, env, *args):
        with StubServer(replies) as stub:
            self.write_config(stub.url)
            result = self.run_tessaro(*args, env=env)
        return result, stub.requests

    def test_jq_runs_once_over_all_pages(self):
        cases = [
            (("customers", "list", "--paginate", "--limit", "3"), "8\ncus_007\n"),
            (("customers", "list", "--paginate", "--limit", "3", "--max-items", "4"), "4\ncus_003\n"),
            (("api", "GET", "/customers?limit=3", "--paginate"), "8\ncus_007\n"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                result, requests = self.run_against([pager("offset", False)], *args, "--jq", "length, .[-1].id")
                self.assertEqual((result.status, result.err_without_warnings()), (0, ""))
                self.assertEqual(result.out, want)
                self.assertGreater(len(requests), 1)
        # A filter that does not compile stops the run before any request.
        result, requests = self.run_against([pager("offset", False)], "customers", "list", "--paginate", "-q", ".[")
        self.assertEqual((result.status, requests), (1, []))

    def test_pages_are_traced_and_a_dry_run_sends_nothing(self):
        result, requests = self.run_env([pager("offset", False)], self.env(TESSARO_DEBUG="1"),
                                        "customers", "list", "--paginate", "--limit", "3", "--agent")
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(result.out, "[" + ",".join(RECORDS) + "]\n")
        notes = re.findall(r"^\* request 1: GET \S+offset=(\d+) \(credentials sent\)$", result.err, re.M)
        self.assertEqual(sorted(notes), ["0", "3", "6"])
        self.assertEqual(len(requests), 3)
        self.assertNotIn(KEY, result.err)
        for args in (("customers", "list", "--paginate", "--dry-run"),
                     ("api", "GET", "/customers", "--paginate", "--dry-run")):
            with self.subTest(args=args):
                result, requests = self.run_against([pager("offset", False)], *args)
                self.assertEqual((result.status, requests), (0, []), result.err)
                self.assertIn("GET ", result.out)
        result, requests = self.run_against([pager("offset", False)], "api", "GET", "/customers", "--paginate", "-i")
        self.assertEqual((result.status, requests), (1, []))
        self.assertIn("[include paginate]", result.err)


class HostilePagingTest(TessaroTestCase):
    """Servers that page wrongly or without end, and the numbers and forms
    that must stay bounded."""

    write_config = PaginateTest.write_config
    run_against = PaginateTest.run_against
    run_env = PaginateTest.run_env

    def test_a_cursor_that_goes_round_in_a_circle_stops(self):
        pages = {None: ["a1", "a2", "a3"], "a3": ["b1", "b2", "b3"], "b3": ["a1", "a2", "a3"]}

        def circling(recorded, _port):
            if len(self.served) >= 10:  # the run before the guard: let it end
                return Reply(200, "[]")
            self.served.append(recorded)
            ids = pages[query(recorded).get("starting_after")]
            return Reply(200, json.dumps([{"id": i} for i in ids]), headers=[("X-Has-More", "true")])

        cases = [
            # extra arguments, requests sent, message
            ((), 3, "page 3 failed after 6 records"),
            (("--starting_after", "b3"), 2, "page 2 failed after 3 records"),
        ]
        for extra, sent, message in cases:
            with self.subTest(extra=extra):
                self.served = []
                result, _ = self.run_against([circling], "prices", "list", "--paginate", "--limit", "3", "--agent",
                                             *extra)
                self.assertEqual(result.status, 1, result.err)
                self.assertEqual(len(self.served), sent)
                self.assertEqual(json.loads(result.err_without_warnings())["error"]["message"],
                                 message + ": it leads back to an earlier page (the server's cursors go round in a circle)")
                self.assertFalse(result.out.endswith("]\n"), result.out)

    def test_largest_paging_numbers_do_not_overflow(self):
        def one_record(recorded, _port):
            more = "true" if len(self.served) == 0 else "false"
            self.served.append(recorded)
            return Reply(200, '[{"id":"p%s"}]' % query(recorded)["page"],
                         headers=[("X-Total-Count", "999999999999999999"), ("X-Has-More", more)])

        self.served = []
        result, _ = self.run_against([one_record], "products", "list", "--paginate", "--agent",
                                     "--page", "1000000000000000", "--limit", "1000000000000000")
        self.assertEqual((result.status, result.out), (0, '[{"id":"p1000000000000000"},{"id":"p1000000000000001"}]\n'),
                         result.err)
        self.assertEqual([(query(r)["page"], query(r)["limit"]) for r in self.served],
                         [("1000000000000000", "1000000000000000"), ("1000000000000001", "1000000000000000")])
        # Past the bound, the flag is refused before anything is sent.
        for flag, value in (("--limit", "1000000000000001"), ("--page", "9223372036854775807"), ("--offset", "-1")):
            command = ("customers", "list") if flag == "--offset" else ("products", "list")
            with self.subTest(flag=flag):
                result, requests = self.run_against([Reply(200, "[]")], *command, "--paginate", flag, value)
                self.assertEqual((result.status, requests), (1, []))
                self.assertIn(flag + " must be a whole number from 0 to 1000000000000000 with --paginate\n",
                              result.err_without_warnings())

    def test_dry_run_shows_the_first_page_as_sent(self):
        cases = [
            ("customers", "list", "--search", "a b", "--paginate", "--limit", "3", "--offset", "6"),
            ("products", "list", "--paginate"),
            ("prices", "list", "--paginate", "--starting_after", "cus_002", "--limit", "3"),
            ("api", "GET", "/customers?search=a%20b&limit=3", "--paginate"),
        ]
        for args in cases:
            with self.subTest(args=args):
                with StubServer([Reply(200, "[]")]) as stub:
                    self.write_config(stub.url)
                    sent = self.run_tessaro(*args, "--agent")
                    dry = self.run_tessaro(*args, "--dry-run")
                self.assertEqual((sent.status, dry.status, len(stub.requests)), (0, 0, 1), dry.err)
                self.assertEqual(dry.out.splitlines()[0], "GET " + stub.url + stub.requests[0].target)

    def test_a_table_or_filter_holds_no_more_than_the_answer_limit(self):
        # 24 pages of 4 records of 64 KiB: 6 MiB in all, against a limit of 1 MiB.
        records = ['{"id":"r%03d","pad":"%s"}' % (i, "x" * 65536) for i in range(96)]
        note = ("the records held for {} pass 1 MiB (TESSARO_MAX_ANSWER_MB); --json, -o csv, -o yaml and --agent "
                "print page by page without holding them")
        cases = [
            # output arguments, what holds the records (None: streamed, no limit)
            (("--table",), "a table"),
            (("--jq", "length"), "--jq"),
            (("--agent", "--jq", "length"), "--jq"),
            (("-o", "csv"), None),
        ]
        for output, holder in cases:
            with self.subTest(output=output):
                result, requests = self.run_env([pager("offset", True, records)],
                                                self.env(TESSARO_MAX_ANSWER_MB="1"),
                                                "customers", "list", "--paginate", "--limit", "4", *output)
                if holder is None:
                    self.assertEqual((result.status, len(requests)), (0, 24), result.err[-300:])
                    continue
                self.assertEqual(result.status, 1)
                self.assertLess(len(requests), 12)
                err = result.err_without_warnings()
                self.assertRegex(err, r"page \d+ failed after \d+ records: " + re.escape(note.format(holder)))
                self.assertEqual(result.out, "")

    def test_agent_mode_reports_a_failing_page_as_the_unpaged_command_does(self):
        error = '{"error":{"code":"rate_exceeded","message":"boom"}}'

        def failing_from(page):
            def reply(recorded, _port):
                if int(query(recorded).get("offset", "0")) < 3 * (page - 1):
                    return Reply(200, body(RECORDS[:3]), headers=[("X-Has-More", "true")])
                return Reply(500, error)
            return reply

        unpaged, _ = self.run_against([Reply(500, error)], "customers", "list", "--agent")
        self.assertEqual((unpaged.status, unpaged.out), (1, error + "\n"))
        want = json.loads(unpaged.err_without_warnings())["error"]
        cases = [
            # extra arguments, page failing, standard output
            ((), 2, "[" + ",".join(RECORDS[:3]) + "\n" + error + "\n"),
            ((), 1, error + "\n"),
            (("--jq", "length"), 2, error + "\n"),
        ]
        for extra, page, out in cases:
            with self.subTest(extra=extra, page=page):
                result, _ = self.run_against([failing_from(page)], "customers", "list", "--paginate", "--limit", "3",
                                             "--agent", *extra)
                self.assertEqual((result.status, result.out), (1, out))
                lines = result.err_without_warnings().splitlines()
                self.assertEqual(len(lines), 1, result.err)
                records = 3 * (page - 1)
                self.assertEqual(json.loads(lines[0])["error"],
                                 dict(want, message="page %d failed after %d records: %s" % (page, records, want["message"])))


class PaginateOverHTTP2Test(TessaroTestCase):
    def test_pages_share_one_http2_connection(self):
        nginx = Nginx()
        self.addCleanup(nginx.stop)
        records = ['{"id":"c%04d","n":%d}' % (i, i) for i in range(1000)]
        for offset in range(0, 1000, 100):
            nginx.put("pages/customers-%d.json" % offset, body(records[offset:offset + 100]))
        nginx.put("pages/customers-1000.json", "[]")
        os.makedirs(os.path.join(self.home, ".tessaro"))
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{nginx.url}/paged"\n')
        # Pages come in side by side and print in order, also where the
        # printer is slower than the transfers.
        modes = (("--agent", "[" + ",".join(records) + "]\n"),
                 ("--json", json.dumps([json.loads(r) for r in records], indent=2) + "\n"))
        log = os.path.join(nginx.root, "pages.log")
        for mode, want in modes:
            with self.subTest(mode=mode):
                open(log, "w").close()
                result = self.run_tessaro("customers", "list", "--paginate", mode,
                                          env=self.env(SSL_CERT_FILE=nginx.ca.ca_file))
                self.assertEqual((result.status, result.err_without_warnings()), (0, ""))
                self.assertEqual(result.out, want)
                with open(log) as f:
                    lines = [line.split("|") for line in f.read().splitlines()]
                self.assertGreaterEqual(len(lines), 11)
                self.assertEqual({(protocol, connection) for _, protocol, connection in lines},
                                 {("HTTP/2.0", lines[0][2])})


if __name__ == "__main__":
    unittest.main()
