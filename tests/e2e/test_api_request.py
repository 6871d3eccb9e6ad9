"""The raw `api` command against loopback servers: the request it sends, the
credential rules, redirects, printing, and failures."""
import os
import unittest

from stub_server import Reply, StubServer, free_port
from support import TessaroTestCase

KEY = "tsr_test_0123456789abcdef"


class APITestCase(TessaroTestCase):
    def write_config(self, base_url, mode="", api_key="", access_token=""):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "{mode}"\napi_key = "{api_key}"\n\n'
                    f'[auth.oauth]\naccess_token = "{access_token}"\n\n'
                    f'[settings]\nbase_url = "{base_url}"\n')

    def api(self, *args, env=None):
        result = self.run_tessaro("api", *args, env=env or self.env())
        self.assertNotIn(KEY, result.out + result.err)
        return result

    def assert_failed_with(self, result, message):
        """The frame's error line, then usage, then the message again."""
        err = result.err_without_warnings()
        self.assertEqual(result.status, 1, err)
        self.assertTrue(err.startswith("Error: " + message), err)
        self.assertTrue(err.endswith(message + "\n") or message in err.splitlines()[-1], err)


class RequestShapeTest(APITestCase):
    def test_headers_in_order_with_canonical_names(self):
        with StubServer([Reply(200, '{"ok":true}')]) as stub:
            self.write_config(stub.url)
            result = self.api("get", "/v2/customers", env=self.env(TESSARO_API_KEY=KEY))
        self.assertEqual(result.status, 0, result.err)
        req = stub.requests[0]
        self.assertEqual((req.method, req.target, req.version), ("GET", "/v2/customers", "HTTP/1.1"))
        ours = [n for n in req.header_names() if n in ("Content-Type", "Accept", "Tessaro-Version", "X-Api-Key")]
        self.assertEqual(ours, ["Content-Type", "Accept", "Tessaro-Version", "X-Api-Key"])
        self.assertEqual(req.header("Content-Type"), "application/json")
        self.assertEqual(req.header("Accept"), "application/json")
        self.assertEqual(req.header("Tessaro-Version"), "2026-05-01")
        self.assertEqual(req.header("X-Api-Key"), KEY)
        self.assertEqual(req.header("User-Agent"), "tessaro/0.1.0")
        self.assertIn("gzip", req.header("Accept-Encoding"))
        self.assertIsNone(req.header("Authorization"))
        self.assertIsNone(req.header("Content-Length"))
        self.assertIsNone(req.header("Expect"))
        self.assertEqual(req.body, b"")

    def test_methods_and_bodies(self):
        cases = [
            # args, method sent, body sent
            (["get", "/a"], "GET", b""),
            (["", "/a"], "GET", b""),
            (["delete", "/a"], "DELETE", b""),
            (["POST", "/a", "--data", '{"amount":5000}'], "POST", b'{"amount":5000}'),
            (["put", "/a", "-d", "not json at all"], "PUT", b"not json at all"),
            (["POST", "/a", "--data", ""], "POST", b""),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, method, body in cases:
                with self.subTest(args=args):
                    before = len(stub.requests)
                    result = self.api(*args)
                    self.assertEqual(result.status, 0, result.err)
                    req = stub.requests[before]
                    self.assertEqual((req.method, req.body), (method, body))
                    self.assertEqual(req.header("Content-Type"), "application/json")

    def test_credential_choice(self):
        cases = [
            # stored config, extra env, extra args, expected (x-api-key, authorization)
            (dict(mode="api_key", api_key="stored_key"), {}, [], ("stored_key", None)),
            (dict(mode="oauth", api_key="stored_key"), {}, [], (None, None)),
            (dict(access_token="tok"), {}, [], (None, "Bearer tok")),
            (dict(mode="api_key", api_key="stored_key", access_token="tok"), {"TESSARO_API_KEY": "env_key"}, [],
             ("env_key", None)),
            (dict(mode="api_key", api_key="stored_key"), {"TESSARO_API_KEY": "env_key"}, ["--api-key", "flag_key"],
             ("flag_key", None)),
            (dict(access_token="tok"), {}, ["--api-key", ""], (None, "Bearer tok")),
            ({}, {}, [], (None, None)),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            for stored, env, args, (key, auth) in cases:
                with self.subTest(stored=stored, env=env, args=args):
                    self.write_config(stub.url, **stored)
                    before = len(stub.requests)
                    result = self.run_tessaro("api", "GET", "/x", *args, env=self.env(**env))
                    self.assertEqual(result.status, 0, result.err)
                    req = stub.requests[before]
                    self.assertEqual((req.header("X-Api-Key"), req.header("Authorization")), (key, auth))

    def test_path_is_appended_as_written(self):
        # The slash ending the base URL is dropped; the path is kept as it is.
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url + "/")
            self.assertEqual(self.api("GET", "/v2//x?a=1&b=%41").status, 0)
        self.assertEqual(stub.requests[0].target, "/v2//x?a=1&b=%41")


class LoadingTest(APITestCase):
    def test_libcurl_is_loaded_only_to_send(self):
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, loaded in ((["--version"], False), (["api", "--help"], False), (["config", "list"], False),
                                 (["api", "GET", "/x"], True)):
                with self.subTest(args=args):
                    result = self.run_tessaro(*args, env=self.env(LD_DEBUG="files"))
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual("libcurl.so" in result.err, loaded)


class PrintingTest(APITestCase):
    def test_answers_printed(self):
        cases = [
            # body, agent, stdout
            ('{"b":1,"a":[true,null]}', False, '{\n  "a": [\n    true,\n    null\n  ],\n  "b": 1\n}\n'),
            ('{"n":12345678901234567890}', False, '{\n  "n": 12345678901234567890\n}\n'),
            ("[1,2]", False, "[1,2]\n"),
            ('"text"', False, '"text"\n'),
            ("null", False, "null\n"),
            ("plain words", False, "plain words\n"),
            ("", False, "\n"),
            ("", True, ""),
            ('{"b":1,"a":2}', True, '{"b":1,"a":2}\n'),
            ("line\n", True, "line\n"),
        ]
        for body, agent, want in cases:
            with self.subTest(body=body, agent=agent):
                with StubServer([Reply(200, body)]) as stub:
                    self.write_config(stub.url)
                    result = self.api("GET", "/x", *(["--agent"] if agent else []))
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(result.out, want)

    def test_error_status_prints_answer_then_fails(self):
        for agent, want_out in ((False, '{\n  "error": "missing"\n}\n'), (True, '{"error":"missing"}\n')):
            with self.subTest(agent=agent):
                with StubServer([Reply(404, '{"error":"missing"}')]) as stub:
                    self.write_config(stub.url, mode="api_key", api_key=KEY)
                    result = self.api("GET", "/nope", *(["--agent"] if agent else []))
                self.assertEqual(result.out, want_out)
                if agent:
                    # Agent mode: one line of JSON in place of the error lines.
                    self.assertEqual((result.status, result.err_without_warnings()),
                                     (1, '{"error":{"message":"HTTP 404","status":404}}\n'))
                    continue
                self.assert_failed_with(result, "HTTP 404")
                self.assertIn("Usage:\n  tessaro api [method] [path] [flags]", result.err)

    def test_output_flags_print_as_operation_commands_do(self):
        with StubServer([Reply(200, '{"a":1}')]) as stub:
            self.write_config(stub.url)
            result = self.api("GET", "/x", "-o", "csv")
        self.assertEqual(result.out, "a\n1\n")


class ArgumentsTest(APITestCase):
    def test_argument_count_checked_before_sending(self):
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, n in ((["GET"], 1), (["GET", "/a", "/b"], 3), ([], 0)):
                with self.subTest(args=args):
                    result = self.api(*args)
                    self.assert_failed_with(result, f"accepts 2 arg(s), received {n}")
            self.assertEqual(stub.requests, [])

    def test_invalid_method_fails_before_sending(self):
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            result = self.api("GE T", "/a")
            self.assert_failed_with(result, 'failed to create request: invalid method "GE T"')
            result = self.api("GET", "/a b")
            self.assert_failed_with(result, f'failed to create request: parse "{stub.url}/a b": ')
        self.assertEqual(stub.requests, [])
        self.assertEqual(result.out, "")


class RedirectTest(APITestCase):
    def test_method_and_body_after_redirect(self):
        cases = [(301, "POST", "GET", b""), (302, "PATCH", "GET", b""), (303, "HEAD", "HEAD", b""),
                 (307, "POST", "POST", b'{"a":1}'), (308, "PUT", "PUT", b'{"a":1}')]
        for status, method, next_method, next_body in cases:
            with self.subTest(status=status, method=method):
                with StubServer([Reply(status, headers=[("Location", "/moved?q=1")]), Reply(200, '{"done":true}')]) as stub:
                    self.write_config(stub.url, mode="api_key", api_key=KEY)
                    args = ["-d", '{"a":1}'] if method != "HEAD" else []
                    result = self.api(method, "/start", *args)
                self.assertEqual(result.status, 0, result.err)
                first, second = stub.requests
                self.assertEqual(second.target, "/moved?q=1")
                self.assertEqual((second.method, second.body), (next_method, next_body))
                self.assertEqual(second.header("X-Api-Key"), KEY)

    def test_ten_requests_at_most(self):
        hop = Reply(302, headers=[("Location", "/loop")])
        with StubServer([hop] * 9 + [Reply(200, '{"hops":9}')]) as stub:
            self.write_config(stub.url)
            result = self.api("GET", "/loop")
        self.assertEqual((result.status, result.out), (0, '{\n  "hops": 9\n}\n'))
        self.assertEqual(len(stub.requests), 10)

        with StubServer([hop]) as stub:
            self.write_config(stub.url)
            result = self.api("GET", "/loop")
        self.assert_failed_with(result, 'request failed: Get "/loop": stopped after 10 redirects')
        self.assertEqual(len(stub.requests), 10)
        self.assertEqual(result.out, "")

    def test_redirect_without_location_is_the_answer(self):
        with StubServer([Reply(302, '{"moved":"nowhere"}')]) as stub:
            self.write_config(stub.url)
            result = self.api("GET", "/x")
        self.assertEqual((result.status, result.out), (0, '{\n  "moved": "nowhere"\n}\n'))

    def test_credential_stays_with_the_api_origin(self):
        with StubServer() as other, StubServer() as api:
            for env, stored, header in (({"TESSARO_API_KEY": KEY}, {}, "X-Api-Key"),
                                        ({}, {"access_token": KEY}, "Authorization")):
                with self.subTest(header=header):
                    self.write_config(api.url, **stored)
                    api.requests.clear()
                    other.requests.clear()
                    api.replies = [Reply(302, headers=[("Location", other.url + "/collect")]),
                                   Reply(200, '{"where":"api"}')]
                    other.replies = [Reply(307, headers=[("Location", api.url + "/back")])]
                    result = self.api("GET", "/start", env=self.env(**env))
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(result.out, '{\n  "where": "api"\n}\n')
                    self.assertEqual(len(other.requests), 1)
                    self.assertIsNone(other.requests[0].header("X-Api-Key"))
                    self.assertIsNone(other.requests[0].header("Authorization"))
                    self.assertEqual(other.requests[0].header("Tessaro-Version"), "2026-05-01")
                    self.assertEqual(api.requests[1].target, "/back")
                    self.assertIn(KEY, api.requests[1].header(header))

    def test_path_not_beginning_with_a_slash_is_refused(self):
        # "http://127.0.0.1:A" + "@127.0.0.1:B/x" would make the first part
        # user information and send the request to B.
        with StubServer([Reply(200, "{}")]) as other, StubServer([Reply(200, "{}")]) as api:
            self.write_config(api.url, mode="api_key", api_key=KEY)
            for path in (f"@127.0.0.1:{other.port}/x", "x", "", "?a=1", "\x1b]0;t\x07"):
                with self.subTest(path=path):
                    result = self.api("GET", path)
                    shown = path.replace("\x1b", "\\x1b").replace("\x07", "\\x07")
                    self.assert_failed_with(result, f'invalid path "{shown}": it must begin with "/"')
                    self.assertEqual(result.out, "")
        self.assertEqual((api.requests, other.requests), ([], []))


class FailureTest(APITestCase):
    def test_connection_refused(self):
        url = f"http://127.0.0.1:{free_port()}"
        self.write_config(url, mode="api_key", api_key=KEY)
        result = self.api("GET", "/v2/customers")
        self.assert_failed_with(result, f'request failed: Get "{url}/v2/customers": connection refused')
        self.assertEqual(result.out, "")

    def test_unknown_host(self):
        self.write_config("http://no-such-host.invalid")
        result = self.api("DELETE", "/x")
        self.assert_failed_with(
            result, 'request failed: Delete "http://no-such-host.invalid/x": lookup no-such-host.invalid: no such host')

    def test_server_closes_mid_body(self):
        with StubServer([Reply(200, '{"long":"' + "x" * 1000 + '"}', cut_body=True)]) as stub:
            self.write_config(stub.url, mode="api_key", api_key=KEY)
            result = self.api("GET", "/x")
        self.assert_failed_with(result, "failed to read response: unexpected EOF")
        self.assertEqual(result.out, "")

    def test_server_closes_without_answer(self):
        with StubServer([Reply(close_without_answer=True)]) as stub:
            self.write_config(stub.url)
            result = self.api("GET", "/x")
        self.assert_failed_with(result, f'request failed: Get "{stub.url}/x": ')

    def test_unsupported_scheme_and_empty_base(self):
        # A stored base URL of another scheme, or none, is not used: a warning
        # says so and the request goes to the default endpoint, here through
        # a proxy that refuses connections so as to stay off the network.
        env = self.env(HTTPS_PROXY=f"http://127.0.0.1:{free_port()}")
        path = os.path.join(self.home, ".tessaro", "config.toml")
        for base in ("ftp://127.0.0.1", ""):
            with self.subTest(base=base):
                self.write_config(base)
                result = self.api("GET", "/x", env=env)
                self.assertEqual(result.status, 1)
                lines = result.err_without_warnings().splitlines()
                self.assertEqual(lines[0], f"Warning: config file {path}: ignoring settings.base_url (the scheme must "
                                           "be http or https), using https://api.tessaro.io")
                self.assertTrue(lines[1].startswith('Error: request failed: Get "https://api.tessaro.io/x": '), lines)


if __name__ == "__main__":
    unittest.main()
