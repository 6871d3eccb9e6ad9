"""Which output form an answer is printed in: the stored default
(settings.default_output), the format flags, and whether standard output is
a terminal, each checked against the exact bytes printed."""
import os
import unittest

import support
from stub_server import Reply, StubServer

KEY = "tsr_test_output_0123456789"

# A list with a null cell, rows missing columns, a nested object and a
# nested list; its columns come from the first row.
LIST = ('[{"id":"cus_1","name":"Ann","email":null,"address":{"city":"Oslo","zip":"0150"},"tags":["a","b"]},'
        '{"id":"cus_2","name":"Bob","balance":12.5}]')
LIST_JSON = (
    '[\n  {\n    "address": {\n      "city": "Oslo",\n      "zip": "0150"\n    },\n    "email": null,\n'
    '    "id": "cus_1",\n    "name": "Ann",\n    "tags": [\n      "a",\n      "b"\n    ]\n  },\n'
    '  {\n    "balance": 12.5,\n    "id": "cus_2",\n    "name": "Bob"\n  }\n]\n')
LIST_FORMS = {
    "table": ("ID     NAME  EMAIL  ADDRESS                  TAGS \n"
              "-----  ----  -----  -----------------------  -----\n"
              "cus_1  Ann   <nil>  map[city:Oslo zip:0150]  [a b]\n"
              "cus_2  Bob   <nil>  <nil>                    <nil>\n"),
    "csv": ("id,name,email,address,tags\n"
            "cus_1,Ann,<nil>,map[city:Oslo zip:0150],[a b]\n"
            "cus_2,Bob,<nil>,<nil>,<nil>\n"),
    # YAML in block style, keys in received order.
    "yaml": ("- id: cus_1\n"
             "  name: Ann\n"
             "  email: null\n"
             "  address:\n"
             "    city: Oslo\n"
             "    zip: '0150'\n"
             "  tags:\n"
             "  - a\n"
             "  - b\n"
             "- id: cus_2\n"
             "  name: Bob\n"
             "  balance: 12.5\n"),
    "json": LIST_JSON,
    # Agent mode passes the body through as received.
    "agent": LIST + "\n",
}

OBJECT = '{"id":"inv_1","amount":5000,"paid":false,"due":null,"customer":{"id":"cus_1","name":"Ann"},"lines":[1,2.5]}'
OBJECT_FORMS = {
    "table": ("id                   inv_1\n"
              "amount               5000\n"
              "paid                 false\n"
              "due                  <nil>\n"
              "customer             map[id:cus_1 name:Ann]\n"
              "lines                [1 2.5]\n"),
    "csv": ("id,amount,paid,due,customer,lines\n"
            "inv_1,5000,false,<nil>,map[id:cus_1 name:Ann],[1 2.5]\n"),
    "yaml": ("id: inv_1\n"
             "amount: 5000\n"
             "paid: false\n"
             "due: null\n"
             "customer:\n"
             "  id: cus_1\n"
             "  name: Ann\n"
             "lines:\n"
             "- 1\n"
             "- 2.5\n"),
    "json": ('{\n  "amount": 5000,\n  "customer": {\n    "id": "cus_1",\n    "name": "Ann"\n  },\n'
             '  "due": null,\n  "id": "inv_1",\n  "lines": [\n    1,\n    2.5\n  ],\n  "paid": false\n}\n'),
}

TTY, PIPE = "terminal", "pipe"

CASES = [
    # stored default, flags, standard output, body, form printed
    ("", [], TTY, LIST, "table"),
    ("", [], PIPE, LIST, "json"),
    # A stored "table" is the default itself: piped output stays JSON.
    ("table", [], TTY, LIST, "table"),
    ("table", [], PIPE, LIST, "json"),
    ("csv", [], PIPE, LIST, "csv"),
    ("csv", [], TTY, LIST, "csv"),
    ("yaml", [], PIPE, LIST, "yaml"),
    ("json", [], TTY, LIST, "json"),
    # Flags win over the stored default.
    ("csv", ["--json"], TTY, LIST, "json"),
    ("csv", ["-o", "table"], PIPE, LIST, "table"),
    ("csv", ["--table"], PIPE, LIST, "table"),
    ("yaml", ["-o", "json"], PIPE, LIST, "json"),
    ("table", ["--output=csv"], TTY, LIST, "csv"),
    ("csv", ["--agent"], PIPE, LIST, "agent"),
    ("", [], TTY, OBJECT, "table"),
    ("", [], PIPE, OBJECT, "json"),
    ("csv", [], PIPE, OBJECT, "csv"),
    ("yaml", [], PIPE, OBJECT, "yaml"),
    ("", ["-o", "yaml"], TTY, OBJECT, "yaml"),
]


class OutputDefaultsTest(support.TessaroTestCase):
    def write_config(self, base_url, default_output):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n'
                    f'[settings]\nbase_url = "{base_url}"\ndefault_output = "{default_output}"\n')

    def run_on_terminal(self, args):
        """Runs tessaro with standard output on a pseudo-terminal; returns
        (status, text written there, standard error)."""
        status, out, err = support.run_on_terminal([support.BIN, *args], self.env(), self.home)
        return status, out.decode(), err.decode()

    def test_stored_default_flags_and_terminal(self):
        for stored, flags, stdout, body, form in CASES:
            with self.subTest(stored=stored, flags=flags, stdout=stdout, body=body[:1], form=form):
                want = (LIST_FORMS if body is LIST else OBJECT_FORMS)[form]
                with StubServer([Reply(200, body)]) as stub:
                    self.write_config(stub.url, stored)
                    args = ["customers", "list", *flags]
                    if stdout == TTY:
                        status, out, err = self.run_on_terminal(args)
                    else:
                        result = self.run_tessaro(*args)
                        status, out, err = result.status, result.out, result.err
                self.assertEqual(status, 0, err)
                self.assertEqual(out, want)


if __name__ == "__main__":
    unittest.main()
