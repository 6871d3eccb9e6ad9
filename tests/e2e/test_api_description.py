"""The built-in API description: generated from tools/api/, and shaped the
way the command generator relies on."""
import json
import os
import re
import subprocess
import sys
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
API_JSON = os.path.join(ROOT, "src", "cmd", "api.json")
GENERATOR = os.path.join(ROOT, "tools", "gen_api_json.py")

SCALAR_TYPES = {"string", "integer", "number", "boolean"}
GLOBAL_FLAGS = {"output", "no-color", "api-key", "agent", "json", "table",
                "help", "version", "vandra-data"}
ROOT_COMMANDS = {"auth", "webhooks", "terminal", "api", "config", "help",
                 "completion"}
METHODS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"]


def load_text():
    with open(API_JSON, "rb") as f:
        return f.read().decode("utf-8")


def operations(doc):
    for path, item in doc["paths"].items():
        for method, op in item.items():
            yield path, method, op


def resolve(doc, pointer):
    node = doc
    for part in pointer[2:].split("/"):
        node = node[part.replace("~1", "/").replace("~0", "~")]
    return node


class GeneratedFileTest(unittest.TestCase):
    def test_committed_file_is_what_the_generator_writes(self):
        proc = subprocess.run([sys.executable, GENERATOR, "-o", "-"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=False)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        # Compared as bytes: any drift means api.json was edited by hand or
        # the sources changed without regenerating it.
        self.assertTrue(proc.stdout == load_text().encode("utf-8"),
                        "src/cmd/api.json is stale: run tools/gen_api_json.py")

    def test_every_member_on_its_own_line_with_two_space_indent(self):
        text = load_text()
        self.assertTrue(text.endswith("}\n"))
        self.assertEqual(text, json.dumps(json.loads(text), indent=2,
                                          ensure_ascii=False) + "\n")
        # Method keys in particular: the generator orders a path's commands
        # by the lines of its method keys.
        method_lines = re.findall(r'^      "(get|post|patch|delete)": \{$',
                                  text, re.M)
        self.assertEqual(len(method_lines), 90)


class DocumentShapeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.doc = json.loads(load_text())
        cls.ops = list(operations(cls.doc))

    def test_top_level(self):
        doc = self.doc
        self.assertEqual(doc["openapi"], "3.1.0")
        self.assertEqual(doc["info"]["version"], "2026-05-01")
        self.assertEqual(list(doc)[:2], ["openapi", "info"])
        self.assertEqual(list(doc)[-1], "paths")
        key = doc["components"]["securitySchemes"]["ApiKeyAuth"]
        self.assertEqual((key["type"], key["in"], key["name"]),
                         ("apiKey", "header", "x-api-key"))
        self.assertEqual(len(doc["paths"]), 71)
        counts = {}
        for _, method, _ in self.ops:
            counts[method] = counts.get(method, 0) + 1
        self.assertEqual(counts, {"get": 43, "post": 36, "patch": 8, "delete": 3})

    def test_command_identity(self):
        seen_ids = set()
        names = set()
        for path, method, op in self.ops:
            with self.subTest(path=path, method=method):
                group, name = op["x-cli-group"], op["x-cli-name"]
                self.assertTrue(group and name)
                self.assertEqual(op["operationId"],
                                 group.replace("-", "_") + "_" + name.replace("-", "_"))
                self.assertNotIn(op["operationId"], seen_ids)
                seen_ids.add(op["operationId"])
                self.assertNotIn((group, name), names)
                names.add((group, name))
                self.assertNotIn(group, ROOT_COMMANDS)
                self.assertTrue(op["summary"].strip())
                self.assertTrue(op["description"].strip())
                for key in ("x-cli-hidden", "x-cli-aliases", "x-cli-ignored"):
                    self.assertNotIn(key, op)
                self.assertEqual(op.get("deprecated", False),
                                 op["summary"].endswith("(deprecated)"))
        self.assertEqual(len({g for g, _ in names}), 19)

    def test_parameters_make_valid_flags(self):
        for path, method, op in self.ops:
            with self.subTest(path=path, method=method):
                params = op.get("parameters", [])
                flag_names = [p["name"] for p in params]
                self.assertEqual(len(flag_names), len(set(flag_names)))
                self.assertFalse(GLOBAL_FLAGS & set(flag_names))
                for p in params:
                    self.assertIn(p["in"], ("path", "query"))
                    types = p["schema"]["type"]
                    if isinstance(types, list):
                        self.assertEqual(len(types), 2)
                        self.assertEqual(types[1], "null")
                        types = types[0]
                    self.assertIn(types, SCALAR_TYPES)
                    if p["in"] == "path":
                        self.assertIs(p["required"], True)
                placeholders = re.findall(r"\{([^}]+)\}", path)
                self.assertEqual(sorted(placeholders),
                                 sorted(p["name"] for p in params if p["in"] == "path"))

    def test_request_bodies(self):
        bodies = [(op["operationId"], op["requestBody"])
                  for _, _, op in self.ops if "requestBody" in op]
        self.assertEqual(len(bodies), 35)
        self.assertEqual(bodies[0][0], "invoices_create")
        self.assertEqual(bodies[-1][0], "payment_intents_cancel")
        self.assertEqual(sum(b["required"] for _, b in bodies), 9)
        self.assertEqual(sum("description" in b for _, b in bodies), 10)
        self.assertEqual(dict(bodies)["invoices_create"]["description"],
                         "Invoice creation details")
        for op_id, b in bodies:
            with self.subTest(op=op_id):
                # Any extension here would rename the body flag.
                self.assertFalse([k for k in b if k.startswith("x-")])
                self.assertIn("schema", b["content"]["application/json"])

    def test_every_reference_resolves(self):
        refs = []

        def walk(node):
            if isinstance(node, dict):
                if "$ref" in node:
                    refs.append(node["$ref"])
                for value in node.values():
                    walk(value)
            elif isinstance(node, list):
                for value in node:
                    walk(value)

        walk(self.doc)
        self.assertTrue(refs)
        for r in set(refs):
            with self.subTest(ref=r):
                self.assertTrue(r.startswith("#/"))
                resolve(self.doc, r)

    def test_every_operation_answers_with_an_example(self):
        for path, method, op in self.ops:
            with self.subTest(path=path, method=method):
                ok = [code for code in op["responses"] if code.startswith("2")]
                self.assertEqual(len(ok), 1)
                media = op["responses"][ok[0]]["content"]["application/json"]
                self.assertIn("example", media)


if __name__ == "__main__":
    unittest.main()
