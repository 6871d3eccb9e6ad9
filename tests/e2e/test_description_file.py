"""Commands made from a description of the user's choice (TESSARO_OPENAPI):
command names, flags, warnings and the requests sent, one small fixture per
kind of description."""
import os
import re
import unittest

from stub_server import Reply, StubServer
from support import TessaroTestCase

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "openapi")
KEY = "tsr_test_description_0123456789"


def fixture(name):
    return os.path.join(FIXTURES, name)


def warnings(result):
    return [re.sub(r"^\S+ \S+ WARN ", "", line) for line in result.err.splitlines() if " WARN " in line]


def commands(help_text):
    block = help_text.split("Available Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines()]


def flags(help_text):
    block = help_text.split("Flags:\n", 1)[1].split("\n\n", 1)[0]
    return [re.search(r"--(\S+)", line).group(1) for line in block.splitlines()]


class DescriptionFileTest(TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def with_file(self, name, *args):
        return self.run_tessaro(*args, env=self.env(TESSARO_OPENAPI=fixture(name)))

    def test_commands_flags_and_warnings(self):
        cases = [
            # fixture, command words, commands listed, flags, warnings
            ("petstore.json", [], ["ping", "pets", "service-status"], None,
             ["Command name already taken, skipping name=find-pets id=\"find  pets\""]),
            ("petstore.json", ["pets"], ["find-pets", "addPet", "find-pet-by-id", "deletePet"], None, None),
            ("petstore.json", ["pets", "find-pet-by-id"], None, ["id", "jq", "help", "dry-run"], None),
            # Extension members of paths make no commands; a path item's own
            # parameters come first, unless the operation overrides them.
            ("paths.json", [], ["things", "widgets", "orders"], None,
             ["No flag fills path parameter, requests will be refused name=item id=items_get"]),
            ("paths.json", ["things", "get"], None, ["thing_id", "limit", "jq", "help", "dry-run"], None),
            ("paths.json", ["things", "delete"], None, ["thing_id", "limit", "jq", "help", "dry-run"], None),
            ("paths.json", ["widgets", "list"], None, ["color", "jq", "help", "dry-run"], None),
            # Types from enum, const and the parts of allOf/oneOf/anyOf.
            ("types.json", ["reports", "list"], None, ["status", "version", "size", "ratio", "flag", "jq", "help", "dry-run"],
             ["TODO: Unhandled param name=mixed type=\"\""]),
        ]
        for name, words, want_commands, want_flags, want_warnings in cases:
            with self.subTest(name=name, words=words):
                result = self.with_file(name, *words, "--help")
                self.assertEqual(result.status, 0, result.err)
                if want_commands is not None:
                    listed = [c for c in commands(result.out) if c not in ("auth", "webhooks", "terminal", "api",
                                                                           "config", "help", "completion")]
                    self.assertEqual(listed, want_commands)
                if want_flags is not None:
                    # Help lists flags by name.
                    self.assertEqual(flags(result.out), sorted(want_flags))
                if want_warnings is not None:
                    self.assertEqual(warnings(result), want_warnings)

    def test_flag_kinds_and_usages(self):
        result = self.with_file("paths.json", "things", "get", "--help")
        self.assertRegex(result.out, r"--limit int +Own limit")
        result = self.with_file("types.json", "reports", "list", "--help")
        for line in [r"--status string", r"--version int", r"--size int", r"--ratio float", r"--flag\b"]:
            self.assertRegex(result.out, line)

    def test_requests_sent(self):
        cases = [
            ("petstore.json", ["pets", "find-pet-by-id", "--id", "7"], "GET /pets/7"),
            ("petstore.json", ["pets", "addPet", "--pet", "{}"], "POST /pets"),
            ("petstore.json", ["ping"], "GET /ping"),
            ("paths.json", ["things", "get", "--thing_id", "t 1", "--limit", "5"], "GET /things/t%201?limit=5"),
            ("paths.json", ["things", "delete", "--thing_id", "t1", "--limit", "x"], "DELETE /things/t1?limit=x"),
            ("paths.json", ["widgets", "list", "--color", "red"], "GET /widgets?color=red"),
            ("types.json", ["reports", "list", "--status", "paid", "--size", "3", "--ratio", "0.5", "--flag"],
             "GET /reports?status=paid&size=3&ratio=0.5&flag=true"),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for name, args, want in cases:
                with self.subTest(args=args):
                    before = len(stub.requests)
                    result = self.with_file(name, *args)
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(len(stub.requests), before + 1)
                    sent = stub.requests[-1]
                    self.assertEqual(f"{sent.method} {sent.target}", want)

    def test_refused_before_sending(self):
        cases = [
            ("paths.json", ["orders", "item", "--order_id", "o1"], 'path parameter "item" has no value'),
            (None, ["subscriptions", "cancel", "--id", ".."],
             'path parameter "id" cannot be "..": it would change the path of the request'),
            (None, ["subscriptions", "cancel", "--id", "."],
             'path parameter "id" cannot be ".": it would change the path of the request'),
        ]
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for name, args, want in cases:
                with self.subTest(args=args):
                    env = self.env(TESSARO_OPENAPI=fixture(name) if name else None)
                    result = self.run_tessaro(*args, env=env)
                    self.assertEqual(result.status, 1)
                    self.assertIn(want, result.err_without_warnings())
            self.assertEqual(stub.requests, [])

    def test_array_query_parameters(self):
        with StubServer([Reply(200, "[]")]) as stub:
            self.write_config(stub.url)
            cases = [
                (["--status", "sold"], "/pets/findByStatus?status=sold"),
                (["--status", "sold,pending", "--status", "a b", "--tags", "x", "--tags", "y,\"1,2\""],
                 "/pets/findByStatus?status=sold&status=pending&status=a%20b&tags=x,y,1%2C2"),
            ]
            for args, want in cases:
                with self.subTest(args=args):
                    before = len(stub.requests)
                    result = self.with_file("wild.json", "pet", "findPetsByStatus", *args)
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(len(stub.requests), before + 1)
                    self.assertEqual(stub.requests[-1].target, want)
            before = len(stub.requests)
            result = self.with_file("wild.json", "pet", "findPetsByStatus", "--tags", "x")
            self.assertEqual(result.status, 1)
            self.assertIn('required flag(s) "status" not set', result.err_without_warnings())
            self.assertEqual(len(stub.requests), before)
        help_text = self.with_file("wild.json", "pet", "findPetsByStatus", "--help").out
        self.assertRegex(help_text, r"--status strings")

    def test_parameter_named_like_a_global_flag(self):
        key = "tsr_test_global_flag_0123456789"
        with StubServer([Reply(200, "[]")]) as stub:
            self.write_config(stub.url)
            result = self.with_file("wild.json", "pet", "findPetsByStatus", "--status", "sold", "--api-key", key)
            self.assertEqual(result.status, 0, result.err)
            self.assertIn("Flag named like a global flag, renamed name=api-key flag=query-api-key id=findPetsByStatus",
                          warnings(result))
            # The global flag still gives the credential, in its header only.
            sent = stub.requests[-1]
            self.assertEqual(sent.target, "/pets/findByStatus?status=sold")
            self.assertEqual(sent.header("X-Api-Key"), key)
            # The parameter has a flag of its own; its value is masked
            # wherever a request is shown.
            query_key = "query_secret_0123456789abcdef"
            args = ["pet", "findPetsByStatus", "--status", "sold", "--query-api-key", query_key]
            result = self.run_tessaro(*args, env=self.env(TESSARO_OPENAPI=fixture("wild.json"), TESSARO_DEBUG="1"))
            self.assertEqual(result.status, 0, result.err)
            self.assertEqual(stub.requests[-1].target, f"/pets/findByStatus?status=sold&api-key={query_key}")
            self.assertNotIn(query_key, result.err)
            self.assertIn("api-key=****cdef", result.err)
            result = self.with_file("wild.json", *args, "--dry-run")
            self.assertEqual(result.status, 0, result.err)
            self.assertEqual(result.out.splitlines()[0],
                             f"GET {stub.url}/pets/findByStatus?status=sold&api-key=****cdef")

    def test_operations_without_an_id(self):
        result = self.with_file("wild.json", "starships", "--help")
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(commands(result.out), ["get-starships", "get-starships-uid", "delete-starships-uid"])
        self.assertEqual(warnings(result), [
            "Flag named like a global flag, renamed name=api-key flag=query-api-key id=findPetsByStatus",
            "No operationId, commands named from method and path count=3",
        ])
        with StubServer([Reply(200, "{}")]) as stub:
            self.write_config(stub.url)
            for args, want in [(["get-starships-uid", "x-wing"], "GET /starships/x-wing"),
                               (["get-starships", "--page", "2"], "GET /starships?page=2")]:
                with self.subTest(args=args):
                    result = self.with_file("wild.json", "starships", *args)
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(f"{stub.requests[-1].method} {stub.requests[-1].target}", want)

    def test_control_characters_of_a_description_are_shown(self):
        group = "things\\x1b]0;owned\\x07"
        runs = [
            ["--help"],
            [group, "--help"],
            [group, "list", "--help"],
            ["__complete", ""],
            ["__complete", group, ""],
            ["__complete", group, "list", "--"],
        ]
        for args in runs:
            with self.subTest(args=args):
                result = self.with_file("controls.json", *args)
                self.assertEqual(result.status, 0, result.err)
                self.assertNotIn("\x1b", result.out)
                self.assertNotIn("\x07", result.out)
                self.assertNotIn("\u009b", result.out)
        candidates = [line.split("\t")[0] for line in self.with_file("controls.json", "__complete", "").out.splitlines()]
        self.assertIn(group, candidates)
        self.assertIn("Lists things\\x1b[2J\\u009b31m", self.with_file("controls.json", group, "--help").out)
        self.assertIn("The \\x1b[31mstate", self.with_file("controls.json", group, "list", "--help").out)
        # A value with control characters is not offered.
        result = self.with_file("controls.json", "__complete", group, "list", "--state", "")
        self.assertEqual(result.out.splitlines()[0], "open")
        self.assertNotIn("shut", result.out)

    def test_reference_fan_out_loads_at_once(self):
        # Thirty schemas, each naming the next one twice.
        for args in (["--version"], ["things", "list", "--help"]):
            with self.subTest(args=args):
                result = self.with_file("fanout.json", *args)
                self.assertEqual(result.status, 0, result.err)
        self.assertRegex(self.with_file("fanout.json", "things", "list", "--help").out, r"--kind string")

    def test_extension_nested_past_the_depth_limit(self):
        deep = "[" * 300 + "]" * 300
        path = os.path.join(self.home, "deep.json")
        with open(path, "w") as f:
            f.write('{"openapi": "3.1.0", "paths": {"/a": {"get": {"operationId": "a"}},'
                    ' "/b": {"get": {"operationId": "b", "x-cli-group": "g"}},'
                    f' "/c": {{"get": {{"operationId": "c", "x-samples": {deep}}}}}}}}}')
        result = self.run_tessaro("g", "b", env=self.env(TESSARO_OPENAPI=path))
        self.assertEqual(result.status, 1)
        self.assertEqual(warnings(result), [
            "Extension nested too deeply, commands from here on and all groups are left out limit=256 path=/c "
            "method=get extension=x-samples"])
        self.assertIn('unknown command "g"', result.err)

    def test_unusable_file(self):
        broken = os.path.join(self.home, "broken.json")
        with open(broken, "w") as f:
            f.write('{"openapi": "3.0.0", "paths": {')
        swagger = os.path.join(self.home, "swagger.json")
        with open(swagger, "w") as f:
            f.write('{"swagger": "2.0", "paths": {}}')
        missing = os.path.join(self.home, "missing.json")
        elsewhere = os.path.join(self.home, "elsewhere.json")
        with open(elsewhere, "w") as f:
            f.write('{"openapi": "3.1.0", "paths": {"@127.0.0.1:9/x": {"get": {"operationId": "x"}}}}')
        cases = [
            (elsewhere, f"Error: cannot use API description {elsewhere} (TESSARO_OPENAPI): Cannot create v3 model: "
                        'invalid path "@127.0.0.1:9/x": it must begin with "/"'),
            (missing, f"Error: cannot read API description {missing} (TESSARO_OPENAPI): No such file or directory"),
            (broken, f"Error: cannot use API description {broken} (TESSARO_OPENAPI): invalid JSON: "),
            (swagger, f"Error: cannot use API description {swagger} (TESSARO_OPENAPI): "
                      "unsupported document: Swagger \"2.0\" is not OpenAPI 3"),
        ]
        for path, want in cases:
            with self.subTest(path=path):
                env = self.env(TESSARO_OPENAPI=path)
                result = self.run_tessaro("customers", "list", env=env)
                self.assertEqual(result.status, 1)
                self.assertTrue(result.err.startswith(want), result.err)
                self.assertEqual(result.out, "")
                # Help, version and the configuration still work.
                for args in (["--help"], ["--version"], ["config", "--help"], ["help", "config"]):
                    result = self.run_tessaro(*args, env=env)
                    self.assertEqual((result.status, result.err), (0, ""), args)
                self.assertIn("config", commands(self.run_tessaro("--help", env=env).out))


if __name__ == "__main__":
    unittest.main()
