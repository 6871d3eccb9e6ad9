"""Large list answers (several MiB, decoded while they arrive) print exactly
what a small answer's rules give, and fall back the same way when the body
turns out not to be a JSON list."""
import json
import os
import unittest

from stub_server import Reply, StubServer
from support import TessaroTestCase

KEY = "tsr_test_large_0123456789"


def make_list(count, odd=""):
    """A list of API-like objects; `odd` is put into one string in the middle."""
    items = []
    for i in range(count):
        items.append({
            "id": f"cus_{i:08d}",
            "name": f"Ann <{i}> & Bob \u00e9\u65e5" + (odd if i == count // 2 else ""),
            "amount": i * 125,
            "rate": i + 0.25,
            "tags": ["a", "b"] if i % 2 else [],
            "address": {"city": "Z\u00fcrich", "zip": None, "ok": i % 3 == 0},
        })
    return items


def indented(value):
    """The program's indented form for values of make_list's kinds."""
    text = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026") + "\n"


class LargeAnswerTest(TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def test_large_answers(self):
        items = make_list(24000)
        body = json.dumps(items, separators=(",", ":"), ensure_ascii=False).encode()
        self.assertGreater(len(body), 3 << 20)
        broken = make_list(24000, odd="\udcff")  # a lone byte 0xFF once encoded below
        broken_body = json.dumps(broken, ensure_ascii=False).encode("utf-8", "surrogateescape")
        repaired = indented(make_list(24000, odd="\ufffd"))
        cases = [
            # name, reply, stdout
            ("list", Reply(200, body), indented(items)),
            ("gzip list", Reply(200, body, gzip_body=True), indented(items)),
            ("invalid UTF-8", Reply(200, broken_body, gzip_body=True), repaired),
            ("trailing content", Reply(200, body + b" x"), (body + b" x\n").decode()),
            ("not JSON", Reply(200, b"<html>" + body), "<html>" + body.decode() + "\n"),
            ("object", Reply(200, b'{"data":' + body + b"}"), indented({"data": items})),
        ]
        for name, reply, want in cases:
            with self.subTest(name):
                with StubServer([reply]) as stub:
                    self.write_config(stub.url)
                    result = self.run_tessaro("customers", "list", "--json")
                self.assertEqual((result.status, result.err_without_warnings()), (0, ""))
                self.assertTrue(result.out == want, f"{name}: output differs")

    def test_error_status_and_cut_body(self):
        body = json.dumps(make_list(24000)).encode()
        with StubServer([Reply(500, body)]) as stub:
            self.write_config(stub.url)
            result = self.run_tessaro("customers", "list", "--json")
        self.assertEqual((result.status, result.out), (1, ""))
        self.assertTrue(result.err_without_warnings().startswith("Error: HTTP 500\n" + body.decode() + "\n"))

        for gzip_body in (False, True):
            with self.subTest(gzip=gzip_body):
                with StubServer([Reply(200, body, cut_body=True, gzip_body=gzip_body)]) as stub:
                    self.write_config(stub.url)
                    result = self.run_tessaro("customers", "list", "--json")
                self.assertEqual((result.status, result.out), (1, ""))
                self.assertTrue(result.err_without_warnings().startswith("Error: failed to read response: "),
                                result.err[-300:])


if __name__ == "__main__":
    unittest.main()
