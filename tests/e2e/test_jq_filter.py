"""--jq: a jq filter over the answer of the operation commands and of
`api`: its results, printed one per line or through an explicit format's
printer, a filter that does not compile (nothing is sent), errors raised by
the filter, and error answers, which are printed unfiltered."""
import os
import unittest

import support
from stub_server import Reply, StubServer

KEY = "tsr_test_jq_0123456789"

# Members out of alphabetical order, so that the received order shows.
LIST = ('[{"id":"cus_1","email":"ann@example.com","balance":12.5,"zone":{"z":1,"a":2}},'
        '{"id":"cus_2","email":"bob@example.com","balance":0,"zone":{}},'
        '{"id":"cus_3","email":"cy@example.com","balance":-3,"zone":null}]')


class JqFilterTest(support.TessaroTestCase):
    def run_with(self, args, reply):
        """Runs tessaro with `args` against a stub answering `reply`; returns
        (result, the requests the stub received)."""
        with StubServer([reply]) as stub:
            os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
            with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{stub.url}"\n')
            result = self.run_tessaro(*args)
        return result, stub.requests

    def test_results(self):
        cases = [
            # args after the command, stdout
            (["--jq", ".[] | select(.balance > 0) | .email"], "ann@example.com\n"),
            (["-q", ".[].id"], "cus_1\ncus_2\ncus_3\n"),
            # Other values: indented, members in received order.
            (["--jq", ".[0].zone"], '{\n  "z": 1,\n  "a": 2\n}\n'),
            (["--jq", ".[1:] | map(.balance)"], "[\n  0,\n  -3\n]\n"),
            (["--jq", ".[] | .zone"], '{\n  "z": 1,\n  "a": 2\n}\n{}\nnull\n'),
            (["--agent", "--jq", ".[] | {id, zone}"],
             '{"id":"cus_1","zone":{"z":1,"a":2}}\n{"id":"cus_2","zone":{}}\n{"id":"cus_3","zone":null}\n'),
            (["--agent", "--jq", ".[0].email"], "ann@example.com\n"),
            (["--jq", "empty"], ""),
            # One value through an explicit format's printer.
            (["--jq", "map({id, email})", "-o", "csv"],
             "id,email\ncus_1,ann@example.com\ncus_2,bob@example.com\ncus_3,cy@example.com\n"),
            (["--jq", ".[0].zone", "--json"], '{\n  "a": 2,\n  "z": 1\n}\n'),
            (["--jq", "[.[] | {id, balance}][:2]", "--table"],
             "ID     BALANCE\n-----  -------\ncus_1  12.5   \ncus_2  0      \n"),
            (["--jq", ".[0] | {id, zone}", "-o", "yaml"], "id: cus_1\nzone:\n  z: 1\n  a: 2\n"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                result, requests = self.run_with(["customers", "list", *args], Reply(200, LIST))
                self.assertEqual((result.status, result.out), (0, want), result.err)
                self.assertEqual(len(requests), 1)

    def test_api_command(self):
        result, requests = self.run_with(["api", "GET", "/v2/customers", "--jq", ".[-1] | .id, .zone"],
                                         Reply(200, LIST))
        self.assertEqual((result.status, result.out), (0, "cus_3\nnull\n"), result.err)
        self.assertEqual(requests[0].target, "/v2/customers")

    def test_failures(self):
        cases = [
            # args, reply, message on standard error, whether the request is sent
            (["--jq", ".[] | "], Reply(200, LIST), "jq: error: syntax error", False),
            (["--jq", "nosuchfunction(1)"], Reply(200, LIST), "nosuchfunction/1 is not defined", False),
            (["--jq", ".[] | .email | .x"], Reply(200, LIST), 'jq: error: Cannot index string with string "x"', True),
            (["--jq", ".[].id", "--json"], Reply(200, LIST), "the jq filter gave more than one value", True),
            (["--jq", "empty", "-o", "csv"], Reply(200, LIST), "the jq filter gave no value", True),
            (["--jq", ".[].id"], Reply(200, "not json"), "jq: the answer is not JSON", True),
        ]
        for args, reply, message, sent in cases:
            for command in (["customers", "list"], ["api", "GET", "/v2/customers"]):
                with self.subTest(args=args, command=command[0]):
                    result, requests = self.run_with([*command, *args], reply)
                    self.assertEqual(result.status, 1, result.err)
                    self.assertIn(message, result.err)
                    self.assertEqual(len(requests), 1 if sent else 0)
                    # Even a second result is refused before anything is printed.
                    self.assertEqual(result.out, "")

    def test_modules_and_input_and_output_builtins(self):
        # What jq does with one input and no module directory: imports are
        # not found (before anything is sent), `input` has nothing left,
        # `debug` and `halt_error` write on standard error, halt_error's
        # code is the exit status.
        cases = [
            # filter and flags, status, stdout, stderr (exact, or None for
            # "contains the message given"), message, whether a request goes out
            (['import "nosuch" as m; .'], 1, "", None, "jq: error: module not found: nosuch", False),
            (['include "nosuch"; .'], 1, "", None, "jq: error: module not found: nosuch", False),
            (['import "nosuch" as $data; .'], 1, "", None, "jq: error: module not found: nosuch", False),
            (['include "nosuch" {search: "$ORIGIN/../lib/jq"}; .'], 1, "", None,
             "jq: error: module not found: nosuch", False),
            (["input"], 1, "", None, "jq: error: break", True),
            (["[inputs]", "--agent"], 0, "[]\n", "", None, True),
            (["first(inputs), .[0].id"], 0, "cus_1\n", "", None, True),
            ([".[0].zone | debug | .z", "--agent"], 0, "1\n", '["DEBUG:",{"z":1,"a":2}]\n', None, True),
            ([".[].id | debug"], 0, "cus_1\ncus_2\ncus_3\n",
             '["DEBUG:","cus_1"]\n["DEBUG:","cus_2"]\n["DEBUG:","cus_3"]\n', None, True),
            (['"bye\\n" | halt_error'], 5, "", "bye\n", None, True),
            (['.[0].zone | halt_error(3)'], 3, "", '{"z":1,"a":2}\n', None, True),
            (['.[0].id, ("stop" | halt_error(0))'], 0, "cus_1\n", "stop", None, True),
            (['"x" | halt_error(-1)'], 255, "", "x", None, True),
            (["null | halt_error(2)"], 2, "", "", None, True),
            (["halt"], 0, "", "", None, True),
            (['.[1] | halt_error(4)', "--json"], 4, "", '{"id":"cus_2","email":"bob@example.com","balance":0,"zone":{}}\n',
             None, True),
        ]
        for args, status, out, err, message, sent in cases:
            with self.subTest(args=args):
                result, requests = self.run_with(["customers", "list", "--jq", *args], Reply(200, LIST))
                self.assertEqual((result.status, result.out), (status, out), result.err)
                if err is not None:
                    self.assertEqual(result.err_without_warnings(), err)
                else:
                    self.assertIn(message, result.err)
                    self.assertNotIn("Assertion", result.err)
                self.assertEqual(len(requests), 1 if sent else 0)
        # A module in the current directory (or where the program's search
        # path leads) is found, as jq finds it.
        with open(os.path.join(self.home, "m.jq"), "w") as f:
            f.write('def hi: "hi " + .;\n')
        for program in ('import "m" as m; .[0].id | m::hi', 'include "m" {search: "$ORIGIN/"}; .[0].id | hi'):
            with self.subTest(program=program):
                result, _ = self.run_with(["customers", "list", "--jq", program], Reply(200, LIST))
                self.assertEqual((result.status, result.out), (0, "hi cus_1\n"), result.err)

    def test_paged_debug_and_input(self):
        # Paging merges the pages and runs the filter once, with the same
        # callbacks in place.
        for args, out, err in (([".[0].id | debug", "--agent"], "cus_1\n", '["DEBUG:","cus_1"]\n'),
                               (["[inputs] | length"], "0\n", "")):
            with self.subTest(args=args):
                result, _ = self.run_with(["customers", "list", "--paginate", "--jq", *args], Reply(200, LIST))
                self.assertEqual((result.status, result.out, result.err_without_warnings()), (0, out, err))

    def test_an_answer_that_is_not_json_is_quoted_briefly(self):
        # jq's own message holds the whole text; only its start is shown.
        big = "x" * (1 << 20)
        for body, excerpt in ((big, "x" * 60 + "..."), ("\x1b[2Jnot json", "\\x1b[2Jnot json")):
            for command in (["customers", "list"], ["api", "GET", "/v2/customers"]):
                with self.subTest(body=body[:10], command=command[0]):
                    result, _ = self.run_with([*command, "--jq", "."], Reply(200, body))
                    self.assertEqual(result.status, 1)
                    self.assertIn("jq: the answer is not JSON: ", result.err)
                    self.assertIn("(while parsing '" + excerpt + "')", result.err)
                    self.assertNotIn("x" * 61, result.err)
                    self.assertLess(len(result.err_without_warnings()), 5000)
                    self.assertNotIn("\x1b", result.err)

    def test_error_answers_are_printed_unfiltered(self):
        body = '{"error":{"message":"nope"}}'
        result, _ = self.run_with(["customers", "list", "--jq", ".error.message"], Reply(404, body))
        self.assertEqual((result.status, result.out), (1, ""))
        self.assertIn("HTTP 404\n" + body, result.err)
        result, _ = self.run_with(["customers", "list", "--agent", "--jq", ".error.message"], Reply(404, body))
        self.assertEqual((result.status, result.out), (1, body + "\n"))
        result, _ = self.run_with(["api", "GET", "/v2/customers", "--jq", ".error.message"], Reply(404, body))
        self.assertEqual(result.status, 1)
        self.assertIn('"message": "nope"', result.out)


class LoadingTest(support.TessaroTestCase):
    def test_jq_and_yaml_libraries_are_loaded_only_when_used(self):
        with StubServer([Reply(200, "[]")] * 6) as stub:
            os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
            with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{stub.url}"\n')
            for args, jq_loaded, yaml_loaded in (
                    (["customers", "list", "--json"], False, False),
                    (["customers", "list", "-o", "csv"], False, False),
                    (["customers", "list", "--help"], False, False),
                    (["customers", "list", "--jq", "."], True, False),
                    (["customers", "list", "-o", "yaml"], False, True),
                    (["api", "GET", "/x", "-q", "length"], True, False)):
                with self.subTest(args=args):
                    result = self.run_tessaro(*args, env=self.env(LD_DEBUG="files"))
                    self.assertEqual(result.status, 0, result.err)
                    self.assertEqual(("libjq.so" in result.err, "libyaml" in result.err), (jq_loaded, yaml_loaded))


if __name__ == "__main__":
    unittest.main()
