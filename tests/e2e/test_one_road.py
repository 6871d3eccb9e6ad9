"""The request road every command shares: the raw command's output flags and
extra headers, the retry policy of a single request, and the agent error
line with the API's fields."""
import json
import os
import unittest
from urllib.parse import parse_qs, urlsplit

from stub_server import Reply, StubServer
from support import TessaroTestCase

KEY = "tsr_test_0123456789abcdef"
LIST = '[{"id":"cus_1","name":"Ada"},{"id":"cus_2","name":"Bo, Jr."}]'


class RoadTestCase(TessaroTestCase):
    def run_against(self, replies, *args):
        with StubServer(replies) as stub:
            os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
            with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{stub.url}"\n')
            result = self.run_tessaro(*args)
        self.assertNotIn(KEY, result.out + result.err)
        return result, stub.requests


class APIOutputTest(RoadTestCase):
    def test_output_flags_print_as_operation_commands_do(self):
        cases = [
            # flags, body, standard output
            (["-o", "csv"], LIST, 'id,name\ncus_1,Ada\ncus_2,"Bo, Jr."\n'),
            (["-o", "yaml"], LIST, "- id: cus_1\n  name: Ada\n- id: cus_2\n  name: Bo, Jr.\n"),
            (["--table"], LIST, "ID     NAME   \n-----  -------\ncus_1  Ada    \ncus_2  Bo, Jr.\n"),
            (["--json"], LIST, json.dumps(json.loads(LIST), indent=2) + "\n"),
            # Without a format flag the raw command keeps its own form.
            ([], LIST, LIST + "\n"),
            # An answer that is not JSON is written as it came.
            (["-o", "csv"], "plain text", "plain text\n"),
            (["--agent"], LIST, LIST + "\n"),
        ]
        for flags, body, out in cases:
            with self.subTest(flags=flags, body=body[:5]):
                result, _ = self.run_against([Reply(200, body)], "api", "GET", "/customers", *flags)
                self.assertEqual((result.status, result.out), (0, out), result.err)

    def test_paged_csv(self):
        result, requests = self.run_against([Reply(200, LIST, headers=[("X-Has-More", "false")])],
                                            "api", "GET", "/customers", "--paginate", "-o", "csv")
        self.assertEqual((result.status, result.out), (0, 'id,name\ncus_1,Ada\ncus_2,"Bo, Jr."\n'), result.err)
        self.assertEqual(len(requests), 1)


class APIHeaderTest(RoadTestCase):
    def test_headers_are_sent_as_given(self):
        result, requests = self.run_against(
            [Reply(200, "{}")], "api", "GET", "/x", "-H", "Tessaro-Account: acct_1",
            "--header", "Accept-Language:  fr, en;q=0.5 ", "-H", "X-Empty:")
        self.assertEqual(result.status, 0, result.err)
        sent = requests[0]
        self.assertEqual(sent.header("Tessaro-Account"), "acct_1")
        self.assertEqual(sent.header("Accept-Language"), "fr, en;q=0.5")
        self.assertEqual(sent.header("X-Api-Key"), KEY)

    def test_credential_and_malformed_headers_are_refused(self):
        cases = [
            ("X-Api-Key: tsr_other", "X-Api-Key cannot be set"),
            ("authorization: Bearer t", "Authorization cannot be set"),
            ("HOST: evil.example", "Host cannot be set"),
            ("no colon", 'want "Name: value"'),
            (": value", 'want "Name: value"'),
            ("Bad Name: v", 'want "Name: value"'),
            ("X-Split: a\r\nX-Api-Key: b", "line break"),
        ]
        for header, message in cases:
            with self.subTest(header=header):
                result, requests = self.run_against([], "api", "GET", "/x", "-H", header)
                self.assertEqual(result.status, 1)
                self.assertIn(message, result.err_without_warnings().splitlines()[0])
                self.assertEqual(requests, [])


class SingleRequestRetryTest(RoadTestCase):
    def test_retried_only_when_the_server_asks(self):
        busy = [("Retry-After", "0")]
        cases = [
            # arguments, replies, status, requests
            (["api", "GET", "/x"], [Reply(429, "slow", headers=busy), Reply(200, '{"ok":1}')], 0, 2),
            (["customers", "list", "--agent"], [Reply(503, "busy", headers=busy), Reply(200, "[]")], 0, 2),
            (["api", "GET", "/x"], [Reply(503, "busy"), Reply(200, "{}")], 1, 1),
            (["api", "GET", "/x"], [Reply(502, "bad", headers=busy), Reply(200, "{}")], 1, 1),
            (["api", "GET", "/x"], [Reply(429, "slow", headers=busy)] * 5, 1, 4),
            (["api", "POST", "/x", "-d", "{}"], [Reply(429, "slow", headers=busy), Reply(200, "{}")], 1, 1),
            (["api", "POST", "/x", "-d", "{}", "-H", "Idempotency-Key: k1"],
             [Reply(429, "slow", headers=busy), Reply(200, "{}")], 0, 2),
        ]
        for args, replies, status, sent in cases:
            with self.subTest(args=args, first=replies[0].status):
                result, requests = self.run_against(replies, *args)
                self.assertEqual(result.status, status, result.err)
                self.assertEqual(len(requests), sent)
                if args[-1] == "--agent" and status == 0:
                    # The body of the answer tried again is not copied.
                    self.assertEqual(result.out, "[]\n")


class AgentErrorFieldsTest(RoadTestCase):
    ERROR = ('{"error":{"code":"invalid_param","message":"Bad limit","param":"limit",'
             '"request_id":"req_42"}}')

    def test_a_failed_request_or_page_carries_the_apis_fields(self):
        def failing_second_page(recorded, _port):
            offset = parse_qs(urlsplit(recorded.target).query).get("offset", ["0"])[0]
            if offset == "0":
                return Reply(200, LIST, headers=[("X-Has-More", "true")])
            return Reply(400, self.ERROR)

        want = {"code": "invalid_param", "param": "limit", "request_id": "req_42", "status": 400}
        cases = [
            (["customers", "list", "--agent"], [Reply(400, self.ERROR)], "HTTP 400: Bad limit"),
            (["api", "GET", "/customers", "--agent"], [Reply(400, self.ERROR)], "HTTP 400: Bad limit"),
            (["customers", "list", "--paginate", "--limit", "2", "--agent"], [failing_second_page],
             "page 2 failed after 2 records: HTTP 400: Bad limit"),
        ]
        for args, replies, message in cases:
            with self.subTest(args=args):
                result, _ = self.run_against(replies, *args)
                self.assertEqual(result.status, 1)
                lines = result.err_without_warnings().splitlines()
                self.assertEqual(len(lines), 1, result.err)
                self.assertEqual(json.loads(lines[0]), {"error": dict(want, message=message)})

    def test_request_id_from_the_header(self):
        result, _ = self.run_against([Reply(404, "gone", headers=[("X-Request-Id", "req_h")])],
                                     "customers", "get", "cus_1", "--agent")
        self.assertEqual(json.loads(result.err_without_warnings()),
                         {"error": {"message": "HTTP 404", "status": 404, "request_id": "req_h"}})


if __name__ == "__main__":
    unittest.main()
