"""Commands made from a description of the user's choice (TESSARO_OPENAPI):
command names, flags, warnings and the requests sent, one small fixture per
kind of description."""
import os
import re
import unittest

from stub_server import Reply, StubServer
from support import TessaroTestCase

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "openapi")
KEY = "sk_test_description_0123456789"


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

    def test_unusable_file(self):
        broken = os.path.join(self.home, "broken.json")
        with open(broken, "w") as f:
            f.write('{"openapi": "3.0.0", "paths": {')
        swagger = os.path.join(self.home, "swagger.json")
        with open(swagger, "w") as f:
            f.write('{"swagger": "2.0", "paths": {}}')
        missing = os.path.join(self.home, "missing.json")
        cases = [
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
