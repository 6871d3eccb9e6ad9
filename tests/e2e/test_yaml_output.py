"""`-o yaml` writes YAML that a real YAML reader (PyYAML, which follows YAML
1.1) reads back as the JSON value received: awkward strings, numbers,
nesting, empty containers and the JSON fuzz corpus."""
import glob
import json
import os
import unittest

import yaml

import support
from stub_server import Reply, StubServer

KEY = "tsr_test_yaml_0123456789"
SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "seeds")

# Strings that a plain scalar would turn into something else, or that a
# careless writer breaks.
AWKWARD = [
    "", " ", "yes", "No", "ON", "off", "y", "N", "true", "False", "null", "NULL", "~", "<<", "=",
    "007", "0x1F", "0o17", "0b101", "1_000", ".5", "1e3", "-1.5", "+1", "1:20", "12:30:45", "-", "- x",
    ".inf", "-.Inf", ".NaN", "2024-01-31", "2001-12-14 21:59:43.10 -5", "2024-01-31T10:00:00Z",
    " lead", "trail ", "a #b", "#1", "a: b", "Ada: \"Lovelace\"", "key:", "?x", "? x", ":x", ",", "[a]", "{a}",
    "&anchor", "*alias", "!tag", "|", ">", "'", '"', "%YAML", "@at", "`tick", "--- doc", "...",
    "line\nbreak", "two\n\nbreaks\n", "\n", "tab\there", "cr\rhere", "nul\0x", "esc\x1b[2J", "del\x7f",
    "c1\u0085nel", "c1\u009bcsi", "ls\u2028ps\u2029", "bom\ufeff", "é ü 日本 🎉", "\\back\\slash",
    "x" * 300,
]


class YamlOutputTest(support.TessaroTestCase):
    def yaml_of(self, body):
        """Serves `body` to `customers list -o yaml` and returns the output."""
        with StubServer([Reply(200, body)]) as stub:
            os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
            with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{stub.url}"\n')
            result = self.run_tessaro("customers", "list", "-o", "yaml")
        self.assertEqual(result.status, 0, result.err)
        return result.out

    def assert_round_trip(self, body):
        out = self.yaml_of(body)
        self.assertEqual(yaml.safe_load(out), json.loads(body), out)
        return out

    def test_awkward_strings_as_keys_and_values(self):
        body = json.dumps({
            "values": AWKWARD,
            "keys": {s: i for i, s in enumerate(AWKWARD)},
        })
        out = self.assert_round_trip(body)
        # Nothing reaches a terminal unescaped.
        for control in ("\x1b", "\x7f", "\u009b", "\r"):
            self.assertNotIn(control, out)

    def test_long_lists_written_in_batches(self):
        # A list this long is written by two threads in batches; it reads
        # back as one sequence, in order.
        items = [{"i": i, "s": AWKWARD[i % len(AWKWARD)], "tags": [AWKWARD[(i * 7) % len(AWKWARD)]]} for i in range(5000)]
        self.assert_round_trip(json.dumps(items))

    def test_block_style_received_order_numbers_and_empty_containers(self):
        body = ('{"id":"cus_1","amount":5000,"paid":false,"due":null,"zeta":{"b":1,"a":[1,2.5]},'
                '"big":12345678901234567890,"tiny":1e-7,"huge":1e21,"none":{},"list":[],"rows":[{"k":"v"},[],{}]}')
        out = self.assert_round_trip(body)
        self.assertEqual(out,
                         "id: cus_1\n"
                         "amount: 5000\n"
                         "paid: false\n"
                         "due: null\n"
                         "zeta:\n"
                         "  b: 1\n"
                         "  a:\n"
                         "  - 1\n"
                         "  - 2.5\n"
                         "big: 12345678901234567890\n"
                         "tiny: 1.0e-7\n"
                         "huge: 1.0e+21\n"
                         "none: {}\n"
                         "list: []\n"
                         "rows:\n"
                         "- k: v\n"
                         "- []\n"
                         "- {}\n")

    def test_roots_other_than_objects(self):
        for body in ("[]", "{}", "null", "42", '"007"', '"plain"', '[{"a":1},{"a":2}]', "[[1,[2]],{}]"):
            with self.subTest(body=body):
                self.assert_round_trip(body)

    def test_fuzz_corpus(self):
        seeds = sorted(glob.glob(os.path.join(SEEDS, "*.json")) + glob.glob(os.path.join(SEEDS, "openapi", "*.json")))
        self.assertGreater(len(seeds), 5)
        for seed in seeds:
            with open(seed, "rb") as f:
                body = f.read()
            try:
                json.loads(body)
            except ValueError:
                continue
            with self.subTest(seed=os.path.basename(seed)):
                self.assert_round_trip(body)


if __name__ == "__main__":
    unittest.main()
