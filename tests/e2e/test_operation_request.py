"""Generated operation commands against a loopback server: the query string,
the body flag, the method, and how answers and failures are printed."""
import os
import unittest

from stub_server import Reply, StubServer, free_port
from support import TessaroTestCase

KEY = "sk_test_operation_0123456789"


class OperationTestCase(TessaroTestCase):
    def write_config(self, base_url, extra=""):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n{extra}')

    def tessaro(self, *args):
        result = self.run_tessaro(*args)
        self.assertNotIn(KEY, result.out + result.err)
        return result


class QueryTest(OperationTestCase):
    def test_query_string(self):
        cases = [
            # command line, request target
            (["invoices", "list", "--limit", "10", "--status", "open"], "/invoices?status=open&limit=10"),
            (["invoices", "list", "--status", "open", "--limit", "10"], "/invoices?status=open&limit=10"),
            (["invoices", "list", "--limit", "0"], "/invoices"),
            (["invoices", "list"], "/invoices"),
            (["invoices", "list", "--limit", "0x10"], "/invoices?limit=16"),
            (["invoices", "list", "--limit", "-3"], "/invoices?limit=-3"),
            (["customers", "list", "--search", "Smith & Sons #1"], "/customers?search=Smith%20%26%20Sons%20%231"),
            (["customers", "list", "--search", "a=b+c/é"], "/customers?search=a%3Db%2Bc%2F%C3%A9"),
            (["refunds", "list", "--limit", "1000000"], "/refunds?limit=1e%2B06"),
            (["refunds", "list", "--limit", "19.99", "--offset", "0"], "/refunds?limit=19.99"),
            (["refunds", "list", "--limit", "0.00001"], "/refunds?limit=1e-05"),
            (["entitlements", "list", "--include_expired", "--customer_id", "c 1"],
             "/entitlements?customer_id=c%201&include_expired=true"),
            (["entitlements", "list", "--include_expired=false", "--customer_id", "c1"], "/entitlements?customer_id=c1"),
            (["invoices", "get", "--id", "inv_1"], "/invoices/inv_1"),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, target in cases:
                with self.subTest(args=args):
                    before = len(stub.requests)
                    result = self.tessaro(*args, "--agent")
                    self.assertEqual(result.status, 0, result.err)
                    req = stub.requests[before]
                    self.assertEqual((req.method, req.target, req.body), ("GET", target, b""))
                    self.assertEqual(req.header("X-Api-Key"), KEY)
                    self.assertEqual(req.header("Tessaro-Version"), "2026-05-01")


class MethodAndBodyTest(OperationTestCase):
    def test_method_and_body(self):
        cases = [
            (["prices", "archive", "--id", "price_1"], "DELETE", "/prices/price_1", b""),
            (["invoices", "create", "--vandra-data", '{"customerId":"cus_1","amount":5000}'], "POST", "/invoices",
             b'{"customerId":"cus_1","amount":5000}'),
            (["invoices", "create", "--vandra-data", ""], "POST", "/invoices", b""),
            (["invoices", "update", "--id", "inv_1", "--vandra-data", '"text"'], "PATCH", "/invoices/inv_1",
             b'"text"'),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, method, target, body in cases:
                with self.subTest(args=args):
                    before = len(stub.requests)
                    result = self.tessaro(*args, "--agent")
                    self.assertEqual(result.status, 0, result.err)
                    req = stub.requests[before]
                    self.assertEqual((req.method, req.target, req.body), (method, target, body))
                    self.assertEqual(req.header("Content-Type"), "application/json")


class PrintingTest(OperationTestCase):
    def test_success_answers(self):
        cases = [
            # body, extra args, stdout
            ('{"b":1,"a":"x<y"}', ["--json"], '{\n  "a": "x\\u003cy",\n  "b": 1\n}\n'),
            ('  [1, 2.50]  ', ["--json"], "[\n  1,\n  2.5\n]\n"),
            ('"ok"', ["--json"], '"ok"\n'),
            ("plain text", ["--json"], "plain text\n"),
            ('{"a":1} trailing', ["--json"], '{"a":1} trailing\n'),
            ("", ["--json"], "\n"),
            ("", ["--agent"], ""),
            ('{"b":1,"a":2}', ["--agent"], '{"b":1,"a":2}\n'),
        ]
        for body, args, want in cases:
            with self.subTest(body=body, args=args):
                with StubServer([Reply(200 if body else 204, body)]) as stub:
                    self.write_config(stub.url)
                    result = self.tessaro("customers", "list", *args)
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(result.out, want)

    def test_piped_output_without_flags_is_json(self):
        with StubServer([Reply(200, '{"a":1}')]) as stub:
            self.write_config(stub.url)
            result = self.tessaro("customers", "list")
        self.assertEqual((result.status, result.out), (0, '{\n  "a": 1\n}\n'))

    def test_error_status(self):
        body = '{"error":"unprocessable"}'
        with StubServer([Reply(422, body)]) as stub:
            self.write_config(stub.url)
            result = self.tessaro("invoices", "list", "--limit", "5")
            self.assertEqual(result.status, 1)
            self.assertEqual(result.out, "")
            err = result.err_without_warnings()
            self.assertTrue(err.startswith(f"Error: HTTP 422\n{body}\nError: HTTP 422\nUsage:\n"), err)
            self.assertTrue(err.endswith("\n\nHTTP 422\n"), err)

            # Agent mode: the body on standard output, one line of JSON on
            # standard error.
            result = self.tessaro("invoices", "list", "--agent")
            self.assertEqual(result.status, 1)
            self.assertEqual(result.out, body + "\n")
            self.assertEqual(result.err_without_warnings(), '{"error":{"message":"HTTP 422","status":422}}\n')

    def test_request_failure_prints_nothing_else(self):
        url = f"http://127.0.0.1:{free_port()}"
        self.write_config(url)
        result = self.tessaro("invoices", "list", "--limit", "5")
        self.assertEqual((result.status, result.out), (1, ""))
        self.assertTrue(result.err_without_warnings().startswith(
            f'Error: request failed: Get "{url}/invoices?limit=5": connection refused\n'), result.err)


if __name__ == "__main__":
    unittest.main()
