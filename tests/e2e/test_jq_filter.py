"""--jq: a jq filter over the answer of the operation commands and of
`api`: its results, printed one per line or through an explicit format's
printer, a filter that does not compile (nothing is sent), errors raised by
the filter, and error answers, which are printed unfiltered."""
import json
import os
import time
import unittest
import zlib

import support
import test_hostile_answers as hostile
from stub_server import RawServer, Reply, StubServer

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


def big_list(count):
    """A list of `count` records, several hundred kilobytes for thousands:
    long enough to be read on the filter's own thread while it arrives."""
    records = []
    for i in range(count):
        zone = {"z": i, "a": "\u00e9" * (i % 3)} if i % 4 else None
        records.append({"id": f"cus_{i}", "email": f"c{i}@example.com", "balance": i % 7 - 3, "zone": zone})
    return json.dumps(records, ensure_ascii=False)


def chunked_slowly(body, pieces=12, pause=0.05):
    """`body` as chunks of odd sizes, `pause` seconds apart."""
    def answer(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
        step = len(body) // pieces + 7
        for start in range(0, len(body), step):
            data = body[start:start + step]
            conn.sendall(b"%x\r\n%s\r\n" % (len(data), data))
            time.sleep(pause)
        conn.sendall(b"0\r\n\r\n")
    return answer


class StreamedAnswerTest(support.TessaroTestCase):
    """The filter reads a successful answer while it arrives: whatever the
    pace and framing, its results and its errors are those of the body
    read in one piece (the unit tests hold the reading in pieces to jq's
    reading of the whole text)."""

    run_with = JqFilterTest.run_with

    def run_raw(self, args, answer):
        with RawServer(answer) as server:
            os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
            with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{server.url}"\n')
            return self.run_tessaro(*args)

    def test_a_slow_answer_is_filtered_as_a_whole_one(self):
        body = big_list(4000).encode()
        records = json.loads(body)
        cases = [
            # filter and flags, stdout
            ([".[] | select(.balance > 0) | .email"],
             "".join(r["email"] + "\n" for r in records if r["balance"] > 0)),
            ([".[] | .zone", "--agent"], "".join(json.dumps(r["zone"], ensure_ascii=False, separators=(",", ":")) + "\n"
                                                 for r in records)),
            (["map(.balance) | add", "--json"], f"{sum(r['balance'] for r in records)}\n"),
        ]
        answers = [
            ("chunked", lambda: chunked_slowly(body)),
            ("gzip, dripped", lambda: Reply(200, body, gzip_body=True, drip=0.05)),
        ]
        for args, want in cases:
            for name, answer in answers:
                with self.subTest(args=args, answer=name):
                    if isinstance(answer(), Reply):
                        result, _ = self.run_with(["customers", "list", "--jq", *args], answer())
                    else:
                        result = self.run_raw(["customers", "list", "--jq", *args], answer())
                    self.assertEqual((result.status, result.out, result.err_without_warnings()), (0, want, ""))

    def test_only_the_final_whole_answer_is_filtered(self):
        body = big_list(3000).encode()
        last = json.loads(body)[-1]["id"] + "\n"
        cases = [
            # replies, status, stdout, start of the error line
            ([Reply(429, "slow down", headers=[("Retry-After", "0")]), Reply(200, body)], 0, last, None),
            ([Reply(503, "<html>", headers=[("Retry-After", "0")]), Reply(200, body, gzip_body=True)], 0, last, None),
            ([Reply(200, body, cut_body=True)], 1, "", "Error: failed to read response: unexpected EOF"),
        ]
        for replies, status, out, error in cases:
            with self.subTest(first=replies[0].status):
                with StubServer(replies) as stub:
                    os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
                    with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                        f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{stub.url}"\n')
                    result = self.run_tessaro("customers", "list", "--jq", ".[-1].id")
                self.assertEqual((result.status, result.out), (status, out), result.err)
                if error is not None:
                    self.assertTrue(result.err_without_warnings().startswith(error), result.err)

    def test_a_body_that_is_not_one_value_fails_as_before(self):
        body = big_list(3000).encode()
        excerpt = body[:60].decode()
        cases = [
            # body, the message when pinned (else only the same as the api command's)
            (body[:-2], None),
            (body + b" " + body, f"Unexpected extra JSON values (while parsing '{excerpt}...')"),
            (body[:-1] + b",]", None),
            (body[:-1] + b', "\xff\x1b]}', None),
            (b"<html>" + body, None),
            # Not on a terminal: the bytes as they are (read here as surrogates).
            (b"\xef\xbb" + body, f"Malformed BOM (while parsing '\udcef\udcbb{excerpt[:58]}...')"),
            # After a record separator jq reads no further.
            (body + b"\x1e" + body, None),
        ]
        for data, message in cases:
            with self.subTest(body=data[-30:]):
                # The api command, given the body in one piece.
                whole, _ = self.run_with(["api", "GET", "/v2/customers", "--jq", ".[0].id"], Reply(200, data))
                result = self.run_raw(["customers", "list", "--jq", ".[0].id"], chunked_slowly(data))
                first_line = result.err_without_warnings().splitlines()[:1]
                self.assertEqual((result.status, result.out, first_line),
                                 (whole.status, whole.out, whole.err_without_warnings().splitlines()[:1]))
                if message is not None:
                    self.assertEqual(first_line, ["Error: jq: the answer is not JSON: " + message])


class StreamedAnswerMemoryTest(hostile.HostileTestCase):
    def test_the_body_is_read_as_it_comes_not_held(self):
        # 256 MiB of a value jq holds in a few bytes, sent with gzip: read
        # as it arrives, the body never needs more than a little memory.
        co = zlib.compressobj(1, zlib.DEFLATED, 31)
        block = b" " * hostile.MIB
        data = co.compress(b"[1,") + b"".join(co.compress(block) for _ in range(256)) + co.compress(b"2]") + co.flush()

        def answer(conn):
            conn.sendall(hostile.head(200, "Content-Encoding: gzip", f"Content-Length: {len(data)}") + data)
        for args in (["customers", "list"], ["api", "GET", "/customers"]):
            with self.subTest(command=args[0]):
                self.serve(answer)
                status, size, _, err = self.limited(*args, "--jq", "add", env=self.env())
                self.assertEqual((status, size), (0, 2), err)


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
