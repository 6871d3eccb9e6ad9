"""Request inputs and what the user can see of a request: bodies from files
and standard input, the JSON check, path parameters as arguments, the
TESSARO_DEBUG trace, --dry-run, `api -i`, agent-mode errors as JSON and the
TESSARO_TIMEOUT limit."""
import base64
import json
import os
import signal
import subprocess
import time
import unittest

from stub_server import Reply, SilentServer, StubServer, free_port
from support import BIN, TessaroTestCase

KEY = "tsr_test_inputs_0123456789abcdef"


class InputsTestCase(TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def write_file(self, name, data):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def tessaro(self, *args, stdin=b"", env=None):
        result = self.run_tessaro(*args, stdin=stdin, env=env)
        self.assertNotIn(KEY, result.out + result.err)
        return result


class BodyInputTest(InputsTestCase):
    def test_bodies_from_files_stdin_and_alias(self):
        good_body = b'{"name": "Ada",\n "email": "a@example.com"}\n'
        good = self.write_file("customer.json", good_body)
        empty = self.write_file("empty.json", b"")
        binary = self.write_file("binary.bin", b"\x00\x01\xff\xfe{}")
        missing = os.path.join(self.home, "missing.json")
        cases = [
            # arguments, standard input, body sent (None: nothing sent), error
            (["--vandra-data", "@" + good], b"", good_body, None),
            (["-d", "@-"], b'[1, 2]', b"[1, 2]", None),
            (["--data", '{"a":1}'], b"", b'{"a":1}', None),
            (["--vandra-data", "@" + empty], b"", b"", None),
            (["--vandra-data", "@" + missing], b"", None,
             f'cannot read body from "{missing}": no such file or directory'),
            (["--vandra-data", "@" + self.home], b"", None, f'cannot read body from "{self.home}": is a directory'),
            (["--vandra-data", "@" + binary], b"", None, "invalid JSON in --vandra-data: "),
            (["--vandra-data", '{"name":'], b"", None, "invalid JSON in --vandra-data: "),
            (["-d", "@-"], b'{"a":1} x', None, "invalid JSON in --vandra-data: "),
            (["--vandra-data", "raw text"], b"", None, "invalid JSON in --vandra-data: "),
            (["-d", "{}", "--vandra-data", "{}"], b"", None,
             "if any flags in the group [data vandra-data] are set none of the others can be"),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, stdin, body, error in cases:
                with self.subTest(args=args, stdin=stdin):
                    before = len(stub.requests)
                    result = self.tessaro("customers", "create", *args, stdin=stdin)
                    if body is None:
                        self.assertEqual(result.status, 1)
                        self.assertEqual(len(stub.requests), before)
                        self.assertIn(error, result.err)
                        continue
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(stub.requests[before].body, body)

    def test_invalid_json_names_the_byte(self):
        cases = [
            ('{"name":', 8),
            ('{"a":1,,}', 7),
            ('[1, 2] 3', 7),
            ('{"a":"\x01"}', 6),
            (b'{"a":"\xc3\x28"}', 6),
        ]
        for body, offset in cases:
            with self.subTest(body=body):
                path = self.write_file("body.json", body if isinstance(body, bytes) else body.encode())
                result = self.tessaro("customers", "create", "--vandra-data", "@" + path,
                                      env=self.env(TESSARO_API_KEY=KEY))
                self.assertEqual(result.status, 1)
                self.assertRegex(result.err, rf"invalid JSON in --vandra-data: .+ at byte {offset}\n")

    def test_api_sends_files_raw(self):
        binary = self.write_file("binary.bin", b"\x00\x01\xff\xfe not json")
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, stdin, body in [
                (["-d", "@" + binary], b"", b"\x00\x01\xff\xfe not json"),
                (["-d", "@-"], b"raw\nlines", b"raw\nlines"),
                (["-d", "not json"], b"", b"not json"),
            ]:
                with self.subTest(args=args):
                    result = self.tessaro("api", "POST", "/upload", *args, stdin=stdin)
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(stub.requests[-1].body, body)
            result = self.tessaro("api", "POST", "/upload", "-d", "@" + os.path.join(self.home, "nope"))
            self.assertEqual(result.status, 1)
            self.assertIn("cannot read body from", result.err)
            self.assertEqual(len(stub.requests), 3)


    def test_endless_and_unreadable_sources_send_nothing(self):
        """An endless source is read no further than the answer size limit,
        or than a first byte no JSON can begin with; standard input that
        cannot be read is an error, not an empty body."""
        nul = "invalid JSON in --vandra-data: "
        cases = [
            # arguments, standard input, error
            (["customers", "create", "-d", "@/dev/zero"], None, nul, "; nothing after it was read"),
            (["customers", "create", "-d", "@-"], "zeros", nul, "; nothing after it was read"),
            (["customers", "create", "-d", "@-"], "blank lines",
             "cannot read body from standard input: it exceeds 1 MiB (TESSARO_MAX_ANSWER_MB)", ""),
            (["api", "POST", "/upload", "-d", "@/dev/zero"], None,
             'cannot read body from "/dev/zero": it exceeds 1 MiB (TESSARO_MAX_ANSWER_MB)', ""),
            (["api", "POST", "/upload", "-d", "@-"], "zeros",
             "cannot read body from standard input: it exceeds 1 MiB (TESSARO_MAX_ANSWER_MB)", ""),
            (["api", "POST", "/upload", "-d", "@-"], "a directory",
             "cannot read body from standard input: is a directory", ""),
            (["customers", "create", "-d", "@-"], "closed",
             "cannot read body from standard input: bad file descriptor", ""),
            (["api", "POST", "/upload", "-d", "@-"], "closed",
             "cannot read body from standard input: bad file descriptor", ""),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, source, error, ending in cases:
                with self.subTest(args=args, stdin=source):
                    stdin, preexec, producer = subprocess.DEVNULL, None, None
                    if source == "zeros":
                        stdin = os.open("/dev/zero", os.O_RDONLY)
                    elif source == "a directory":
                        stdin = os.open(self.home, os.O_RDONLY | os.O_DIRECTORY)
                    elif source == "closed":
                        preexec = lambda: os.close(0)  # noqa: E731
                    elif source == "blank lines":
                        producer = subprocess.Popen(["yes", ""], stdout=subprocess.PIPE)
                        stdin = producer.stdout
                    try:
                        proc = subprocess.run([BIN, *args], stdin=stdin, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, preexec_fn=preexec, timeout=60,
                                              env=self.env(TESSARO_MAX_ANSWER_MB="1"), cwd=self.home)
                    finally:
                        if producer:
                            producer.kill()
                            producer.wait()
                            producer.stdout.close()
                        elif isinstance(stdin, int) and stdin >= 0:
                            os.close(stdin)
                    err = proc.stderr.decode()
                    self.assertEqual(proc.returncode, 1, err)
                    self.assertIn(error, err)
                    self.assertTrue(err.rstrip("\n").endswith(ending), err)
                    self.assertEqual(stub.requests, [])


class PositionalIDTest(InputsTestCase):
    def test_arguments_and_flags(self):
        cases = [
            # command line, request target or error
            (["invoices", "get", "inv_1"], "/invoices/inv_1"),
            (["invoices", "get", "--id", "inv_1"], "/invoices/inv_1"),
            (["invoices", "get", "a/b"], "/invoices/a%2Fb"),
            (["customer-meters", "get", "cus_1", "m_1"], "/customer-meters/cus_1/m_1"),
            (["cart-sessions", "remove-line-item", "cs_1", "li_1"], "/cart-sessions/cs_1/line-items/li_1"),
            (["invoices", "get"], 'Error: required flag(s) "id" not set\n'),
            (["invoices", "get", "a", "b"], "Error: accepts 1 arg(s), received 2\n"),
            (["customer-meters", "get", "cus_1"], "Error: accepts 2 arg(s), received 1\n"),
            (["invoices", "get", "inv_1", "--id", "inv_2"],
             'Error: path parameter "id" given both as --id and as an argument\n'),
            (["customer-meters", "get", "m_1", "--customer_id", "c"],
             'Error: path parameter "customer_id" given both as --customer_id and as an argument\n'),
            (["invoices", "get", ".."], 'Error: path parameter "id" cannot be ".."'),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, want in cases:
                with self.subTest(args=args):
                    before = len(stub.requests)
                    result = self.tessaro(*args, "--agent" if want.startswith("/") else "--json")
                    if want.startswith("/"):
                        self.assertEqual(result.status, 0, result.err)
                        self.assertEqual(stub.requests[before].target, want)
                    else:
                        self.assertEqual(result.status, 1)
                        self.assertIn(want, result.err_without_warnings())
                        self.assertEqual(len(stub.requests), before)

    def test_help_and_use_line_unchanged(self):
        result = self.tessaro("invoices", "get", "--help")
        self.assertIn("Usage:\n  tessaro invoices get [flags]\n", result.out)
        self.assertNotIn("--data", result.out)


class TraceTest(InputsTestCase):
    def test_trace_masks_secrets_through_a_redirect(self):
        password = "hunter2-very-secret-pw"
        cookie = "session=cookie_value_abcdefghijklmnop"
        with StubServer([Reply(200, '{"ok":true}', headers=[("Set-Cookie", cookie)])]) as target:
            with StubServer([Reply(302, "", headers=[("Location", target.url + "/elsewhere")])]) as api:
                base = api.url.replace("http://", f"http://user:{password}@")
                self.write_config(base)
                result = self.tessaro("invoices", "get", "inv_1", "--agent", env=self.env(TESSARO_DEBUG="1"))
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(api.requests[0].header("X-Api-Key"), KEY)
                self.assertIsNone(target.requests[0].header("X-Api-Key"))
        err = result.err_without_warnings()
        everything = result.out + result.err
        for secret in (KEY, password, cookie, base64.b64encode(f"user:{password}".encode()).decode()):
            self.assertNotIn(secret, everything)
        for line in [
            "> GET /invoices/inv_1 HTTP/1.1\n",
            f"> X-Api-Key: ****{KEY[-4:]}\n",
            "< HTTP/1.1 302 Stub\n",
            f"< Location: {target.url}/elsewhere\n",
            "> GET /elsewhere HTTP/1.1\n",
            "< Set-Cookie: ****mnop\n",
            "< HTTP/1.1 200 Stub\n",
        ]:
            self.assertIn(line, err)
        self.assertIn(f"* request 1: GET http://user:xxxxx@127.0.0.1:{api.port}/invoices/inv_1 (credentials sent)\n",
                      err)
        self.assertIn(f"* redirect 302 to {target.url}/elsewhere\n", err)
        self.assertIn(f"* request 2: GET {target.url}/elsewhere (credentials dropped: not the API's origin)\n", err)
        self.assertRegex(err, r"\* body bytes: 0 sent, 11 received\n")
        self.assertRegex(err, r"\* times: name lookup [0-9.]+ s, connect [0-9.]+ s, TLS [0-9.]+ s, "
                              r"first byte [0-9.]+ s, total [0-9.]+ s\n")
        self.assertEqual(result.out, '{"ok":true}\n')

    def test_no_trace_without_the_variable(self):
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for value in (None, "", "0"):
                with self.subTest(value=value):
                    result = self.tessaro("invoices", "list", "--agent", env=self.env(TESSARO_DEBUG=value))
                    self.assertEqual((result.status, result.err_without_warnings()), (0, ""))


class DryRunTest(InputsTestCase):
    def test_dry_run_prints_and_sends_nothing(self):
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            result = self.tessaro("invoices", "update", "inv_1", "-d", '{"b":[1],"a":"x"}', "--dry-run")
            self.assertEqual(result.status, 0, result.err)
            self.assertEqual(result.out, (
                f"PATCH {stub.url}/invoices/inv_1\n"
                "Content-Type: application/json\n"
                "Accept: application/json\n"
                "Tessaro-Version: 2026-05-01\n"
                f"X-Api-Key: ****{KEY[-4:]}\n"
                "User-Agent: tessaro/0.1.0\n"
                "\n"
                '{\n  "a": "x",\n  "b": [\n    1\n  ]\n}\n'))

            result = self.tessaro("api", "DELETE", "/v2/x?y=1", "-d", "raw body", "--dry-run",
                                  env=self.env(TESSARO_API_KEY="short"))
            self.assertEqual(result.status, 0, result.err)
            self.assertTrue(result.out.startswith(f"DELETE {stub.url}/v2/x?y=1\n"), result.out)
            self.assertIn("X-Api-Key: ****\n", result.out)
            self.assertNotIn("short", result.out)
            self.assertTrue(result.out.endswith("\n\nraw body\n"), result.out)

            for args in (["customers", "create", "-d", "{oops", "--dry-run"],
                         ["customers", "create", "-d", "@" + os.path.join(self.home, "nope"), "--dry-run"],
                         ["invoices", "get", "--dry-run"]):
                with self.subTest(args=args):
                    result = self.tessaro(*args)
                    self.assertEqual((result.status, result.out), (1, ""))
            self.assertEqual(stub.requests, [])


class IncludeTest(InputsTestCase):
    def test_include_prints_the_head(self):
        with StubServer([Reply(404, '{"error":{"code":"nope"}}', headers=[("X-Request-Id", "req_1")],
                               reason="Not Found")]) as stub:
            self.write_config(stub.url)
            for agent in ([], ["--agent"]):
                with self.subTest(agent=agent):
                    result = self.tessaro("api", "GET", "/x", "-i", *agent)
                    self.assertEqual(result.status, 1)
                    head, _, body = result.out.partition("\n\n")
                    self.assertEqual(head.split("\n"), [
                        "HTTP/1.1 404 Not Found", "X-Request-Id: req_1", "Content-Length: 25", "Connection: close"])
                    self.assertIn('"code"', body)


class AgentErrorTest(InputsTestCase):
    def test_one_line_of_json_per_failure(self):
        api_error = '{"error":{"code":"resource_missing","message":"No such invoice"}}'
        with StubServer([Reply(404, api_error)]) as stub:
            cases = [
                # arguments, base URL, expected error object
                (["customers", "list", "--bogus", "--agent"], stub.url, {"message": "unknown flag: --bogus"}),
                (["--agent", "customers", "list", "--limit", "x"], stub.url,
                 {"message": 'invalid argument "x" for "--limit" flag: parsing "x": invalid syntax'}),
                (["nope", "--agent"], stub.url, None),
                (["invoices", "get", "inv_1", "--agent"], stub.url,
                 {"message": "HTTP 404: No such invoice", "status": 404, "code": "resource_missing"}),
                (["api", "GET", "/x", "--agent"], stub.url,
                 {"message": "HTTP 404: No such invoice", "status": 404, "code": "resource_missing"}),
                (["invoices", "list", "--agent"], f"http://127.0.0.1:{free_port()}", None),
            ]
            for args, base, want in cases:
                with self.subTest(args=args):
                    self.write_config(base)
                    result = self.tessaro(*args)
                    self.assertEqual(result.status, 1)
                    lines = result.err_without_warnings().splitlines()
                    self.assertEqual(len(lines), 1, result.err)
                    got = json.loads(lines[0])
                    self.assertEqual(list(got), ["error"])
                    if want is not None:
                        self.assertEqual(got["error"], want)
                    else:
                        self.assertIsInstance(got["error"]["message"], str)
                        self.assertNotIn("status", got["error"])
                    if "status" in (want or {}):
                        self.assertEqual(result.out, api_error + "\n")


    def test_server_text_in_the_line_has_no_raw_controls(self):
        api_error = '{"error":{"code":"bad\\u009b","message":"No \\u009b2J\\u001b[2J such invoice"}}'
        with StubServer([Reply(404, api_error)]) as stub:
            self.write_config(stub.url)
            result = self.tessaro("invoices", "get", "inv_1", "--agent")
        self.assertEqual(result.status, 1)
        self.assertEqual(result.err_without_warnings(),
                         '{"error":{"code":"bad\\u009b","message":"HTTP 404: No \\u009b2J\\u001b[2J such invoice",'
                         '"status":404}}\n')


class TimeoutTest(InputsTestCase):
    def test_time_limit_and_invalid_values(self):
        with SilentServer() as server:
            self.write_config(f"http://127.0.0.1:{server.port}")
            result = self.tessaro("invoices", "list", env=self.env(TESSARO_TIMEOUT="1"))
            self.assertEqual(result.status, 1)
            self.assertIn("request timed out after 1 s\n", result.err)
            for value in ("abc", "0", "-1", "1.5"):
                with self.subTest(value=value):
                    result = self.tessaro("invoices", "list", env=self.env(TESSARO_TIMEOUT=value))
                    self.assertEqual(result.status, 1)
                    self.assertIn(f'invalid TESSARO_TIMEOUT "{value}"', result.err)

    def test_interrupt_ends_a_waiting_request(self):
        with SilentServer() as server:
            self.write_config(f"http://127.0.0.1:{server.port}")
            proc = subprocess.Popen([BIN, "invoices", "list"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=self.env(), cwd=self.home)
            try:
                while not server._conns:  # the request is on its way
                    self.assertIsNone(proc.poll())
                    time.sleep(0.02)
                proc.send_signal(signal.SIGINT)
                proc.communicate(timeout=30)
            finally:
                proc.kill()
            self.assertEqual(proc.returncode, -signal.SIGINT)


if __name__ == "__main__":
    unittest.main()
