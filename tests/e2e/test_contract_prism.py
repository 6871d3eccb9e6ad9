"""Every generated command against a Prism mock of the built-in description.

Prism runs with --errors: a request whose path, query values, credential or
body break the description gets an error status, so a 2xx answer proves the
command sent what the description declares. Flag values and bodies are the
examples the description itself carries."""
import json
import tempfile
import shutil
import unittest

from mock_api import API_JSON, PrismMock
from support import TessaroTestCase

API_KEY = "sk_test_contract_0123456789"


def load_operations():
    with open(API_JSON, encoding="utf-8") as f:
        doc = json.load(f)
    for item in doc["paths"].values():
        for op in item.values():
            yield op


def base_type(schema):
    t = schema["type"]
    return t if isinstance(t, str) else t[0]


def command_line(op):
    """The command and flags that call op with its example values."""
    args = [op["x-cli-group"], op["x-cli-name"]]
    for p in op.get("parameters", []):
        example = p["schema"]["example"]
        if base_type(p["schema"]) == "boolean":
            if example:
                args.append("--" + p["name"])
        else:
            args += ["--" + p["name"], str(example)]
    if "requestBody" in op:
        example = op["requestBody"]["content"]["application/json"]["example"]
        args += ["--vandra-data", json.dumps(example)]
    return args


def success_example(op):
    code = next(c for c in op["responses"] if c.startswith("2"))
    return op["responses"][code]["content"]["application/json"]["example"]


class PrismContractTest(TessaroTestCase):
    @classmethod
    def setUpClass(cls):
        cls.mock = PrismMock()

    @classmethod
    def tearDownClass(cls):
        cls.mock.stop()

    def configure(self, env, api_key=API_KEY):
        steps = [("base-url", self.mock.url)]
        if api_key:
            steps.append(("api-key", api_key))
        for key, value in steps:
            r = self.run_tessaro("config", "set", key, value, env=env)
            self.assertEqual(r.status, 0, r.err_without_warnings())

    def setUp(self):
        super().setUp()
        self.configure(self.env())


    def test_every_operation_answers_2xx_with_its_example(self):
        ran = 0
        for op in load_operations():
            args = command_line(op)
            with self.subTest(command=" ".join(args[:2])):
                r = self.run_tessaro(*args, "--agent")
                self.assertEqual(r.status, 0,
                                 "%s\n%s" % (r.err_without_warnings(),
                                             self.mock.log_text()[-3000:]))
                # Agent mode copies the answer unchanged.
                self.assertEqual(json.loads(r.out), success_example(op))
                self.assertEqual(r.err_without_warnings(), "")
                ran += 1
        self.assertEqual(ran, 90)

    def test_values_reach_the_server_as_declared(self):
        # Each rejected value breaks one constraint of the description, so
        # the rejection shows that the value arrived where it was declared.
        cases = [
            (["invoices", "list", "--status", "bogus"], False),
            (["refunds", "list", "--limit", "101"], False),
            (["events", "list", "--created_gte", "-5"], False),
            (["prices", "list", "--currency", "USD"], False),
            (["analytics", "revenue-time-series", "--startDate", "soon",
              "--endDate", "2026-04-30"], False),
            (["invoices", "create", "--vandra-data", '{"memo": "no customer"}'],
             False),
            (["products", "create", "--vandra-data", '"not an object"'], False),
            # Characters that mean something in a URL are sent encoded.
            (["customers", "list", "--search", "ada & co=1#x?y%z"], True),
            (["invoices", "list", "--status", "open", "--limit", "010"], True),
            (["refunds", "list", "--limit", "2.5", "--offset", "1e1"], True),
            (["payment-intents", "list", "--created_gte", "1000000"], True),
            (["entitlements", "list", "--customer_id", "c 1/2",
              "--include_expired"], True),
            # An optional body left out: no body is sent.
            (["checkout-sessions", "create"], True),
            (["customer-meters", "get", "--customer_id", "a",
              "--meter_id", "b"], True),
        ]
        for args, accepted in cases:
            with self.subTest(args=args):
                r = self.run_tessaro(*args, "--json")
                if accepted:
                    self.assertEqual(r.status, 0, r.err_without_warnings())
                    json.loads(r.out)
                else:
                    self.assertEqual(r.status, 1, r.out)
                    self.assertEqual(r.out, "")
                    self.assertRegex(r.err_without_warnings(),
                                     r"^Error: HTTP 4\d\d\n")

    def test_requests_without_credential_are_refused(self):
        home = tempfile.mkdtemp(prefix="tessaro-nokey-")
        self.addCleanup(shutil.rmtree, home, True)
        env = self.env(HOME=home, TESSARO_API_KEY=None)
        self.configure(env, api_key=None)
        r = self.run_tessaro("invoices", "list", env=env)
        self.assertEqual(r.status, 1)
        self.assertRegex(r.err_without_warnings(), r"^Error: HTTP 401\n")
        # The environment's key is sent when nothing is stored.
        r = self.run_tessaro("invoices", "list", "--agent",
                             env=dict(env, TESSARO_API_KEY=API_KEY))
        self.assertEqual(r.status, 0, r.err_without_warnings())


if __name__ == "__main__":
    unittest.main()
