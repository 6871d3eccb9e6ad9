"""Which output form an answer is printed in: the stored default
(settings.default_output), the format flags, and whether standard output is
a terminal, each checked against the exact bytes printed."""
import os
import unittest
from urllib.parse import parse_qs, urlsplit

import support
from stub_server import Reply, StubServer

KEY = "tsr_test_output_0123456789"

# A list with a null cell, rows missing columns, a nested object and a
# nested list; its columns are the rows' keys in order of first appearance
# (the second row's "balance" comes last).
LIST = ('[{"id":"cus_1","name":"Ann","email":null,"address":{"city":"Oslo","zip":"0150"},"tags":["a","b"]},'
        '{"id":"cus_2","name":"Bob","balance":12.5}]')
LIST_JSON = (
    '[\n  {\n    "address": {\n      "city": "Oslo",\n      "zip": "0150"\n    },\n    "email": null,\n'
    '    "id": "cus_1",\n    "name": "Ann",\n    "tags": [\n      "a",\n      "b"\n    ]\n  },\n'
    '  {\n    "balance": 12.5,\n    "id": "cus_2",\n    "name": "Bob"\n  }\n]\n')
LIST_FORMS = {
    "table": ("ID     NAME  EMAIL  ADDRESS                  TAGS   BALANCE\n"
              "-----  ----  -----  -----------------------  -----  -------\n"
              "cus_1  Ann   <nil>  map[city:Oslo zip:0150]  [a b]  <nil>  \n"
              "cus_2  Bob   <nil>  <nil>                    <nil>  12.5   \n"),
    "csv": ("id,name,email,address,tags,balance\n"
            "cus_1,Ann,<nil>,map[city:Oslo zip:0150],[a b],<nil>\n"
            "cus_2,Bob,<nil>,<nil>,<nil>,12.5\n"),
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

    def test_numbers_keep_the_text_they_arrived_with(self):
        # Integers from 2^53 (a double holds 2^64 exactly, but prints it
        # as 18446744073709552000) and numbers beyond the double range.
        body = ('[{"id":"cus_1","big":18446744073709551616,"min":-9223372036854775808,'
                '"far":1e400,"tiny":-2.5E-999,"amount":12.5}]')
        cases = {
            "json": ('[\n  {\n    "amount": 12.5,\n    "big": 18446744073709551616,\n    "far": 1e400,\n'
                     '    "id": "cus_1",\n    "min": -9223372036854775808,\n    "tiny": -2.5E-999\n  }\n]\n'),
            "yaml": ("- id: cus_1\n  big: 18446744073709551616\n  min: -9223372036854775808\n"
                     "  far: 1.0e+400\n  tiny: -2.5E-999\n  amount: 12.5\n"),
            "csv": ("id,big,min,far,tiny,amount\n"
                    "cus_1,18446744073709551616,-9223372036854775808,1e400,-2.5E-999,12.5\n"),
            "table": ("ID     BIG                   MIN                   FAR    TINY       AMOUNT\n"
                      "-----  --------------------  --------------------  -----  ---------  ------\n"
                      "cus_1  18446744073709551616  -9223372036854775808  1e400  -2.5E-999  12.5  \n"),
        }
        for form, want in cases.items():
            with self.subTest(form=form):
                with StubServer([Reply(200, body)]) as stub:
                    self.write_config(stub.url, "")
                    result = self.run_tessaro("customers", "list", "-o", form)
                self.assertEqual((result.status, result.out), (0, want), result.err)
        # One object: key-value lines.
        with StubServer([Reply(200, '{"id":"cus_1","big":18446744073709551616,"far":1e400}')]) as stub:
            self.write_config(stub.url, "")
            result = self.run_tessaro("customers", "get", "cus_1", "--table")
        self.assertEqual((result.status, result.out),
                         (0, "id                   cus_1\nbig                  18446744073709551616\n"
                             "far                  1e400\n"), result.err)

    def test_fields_of_later_records_get_columns(self):
        # The export must not lose phone and tax_id, which only later
        # records have. Paged CSV prints its header with the first page:
        # the fields that come later are named on standard error instead.
        records = ['{"id":"cus_1","name":"Ann"}', '{"id":"cus_2","name":"Bob"}',
                   '{"id":"cus_3","name":"Cy","phone":"555"}', '{"tax_id":"T4","id":"cus_4","name":"Di"}']

        def pages(recorded, _port):
            query = parse_qs(urlsplit(recorded.target).query)
            start = int(query.get("offset", ["0"])[0])
            return Reply(200, "[" + ",".join(records[start:start + 2]) + "]")

        union_csv = ("id,name,phone,tax_id\ncus_1,Ann,<nil>,<nil>\ncus_2,Bob,<nil>,<nil>\n"
                     "cus_3,Cy,555,<nil>\ncus_4,Di,<nil>,T4\n")
        union_table = ("ID     NAME  PHONE  TAX_ID\n-----  ----  -----  ------\ncus_1  Ann   <nil>  <nil> \n"
                       "cus_2  Bob   <nil>  <nil> \ncus_3  Cy    555    <nil> \ncus_4  Di    <nil>  T4    \n")
        warning = ("Warning: fields that first appear after the first page are not in the CSV (its columns come "
                   "from the first page): phone, tax_id. Use --json to get every field, or --jq to choose them.\n")
        cases = [
            # arguments, stdout, stderr
            (["-o", "csv"], union_csv, ""),
            (["--table"], union_table, ""),
            (["--paginate", "--limit", "2", "--table"], union_table, ""),
            (["--paginate", "--limit", "2", "-o", "csv"],
             "id,name\ncus_1,Ann\ncus_2,Bob\ncus_3,Cy\ncus_4,Di\n", warning),
        ]
        for args, out, err in cases:
            with self.subTest(args=args):
                reply = pages if "--paginate" in args else Reply(200, "[" + ",".join(records) + "]")
                with StubServer([reply]) as stub:
                    self.write_config(stub.url, "")
                    result = self.run_tessaro("customers", "list", *args)
                self.assertEqual((result.status, result.out, result.err_without_warnings()), (0, out, err))


if __name__ == "__main__":
    unittest.main()
