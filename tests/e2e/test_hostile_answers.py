"""Servers that misbehave on purpose: answers without end, gzip bombs, broken
framing and silence end with a clear error and status 1, in bounded memory;
agent mode copies an answer of any size through."""
import hashlib
import os
import subprocess
import threading
import time
import unittest
import zlib

from stub_server import RawServer, Reply, StubServer
from support import BIN, TessaroTestCase

KEY = "tsr_test_hostile_0123456789"
MIB = 1 << 20
LIMIT_MB = 8


def sanitized():
    """Whether the binary runs under AddressSanitizer, which reserves more
    address space than any `prlimit --as` allows; its own RSS limit is used
    there instead."""
    out = subprocess.run(["ldd", BIN], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return b"libasan" in out


# The memory a run may use at most (resident memory under the sanitizer,
# else address space, which counts reservations never touched): well above
# what the program needs, far below what the unlimited answers below take.
SANITIZED = sanitized()
MEMORY_MB = 128 if SANITIZED else 256


def head(status=200, *headers):
    lines = [f"HTTP/1.1 {status} Hostile", *headers, "Connection: close"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def endless(status=200):
    """A body without length or end."""
    block = b'[{"id":"' + b"x" * (MIB - 20) + b'"},'

    def answer(conn):
        conn.sendall(head(status, "Content-Type: application/json"))
        while True:
            conn.sendall(block)
    return answer


def gzip_bomb(conn):
    """Endless gzip: each 1 KiB piece inflates to 1 MiB of zeros. With a
    full flush after each, every piece is the same bytes."""
    co = zlib.compressobj(9, zlib.DEFLATED, 31)
    start = co.compress(b"")
    piece = co.compress(bytes(MIB)) + co.flush(zlib.Z_FULL_FLUSH)
    conn.sendall(head(200, "Content-Encoding: gzip") + start)
    while True:
        conn.sendall(piece * 16)


def list_pieces(count):
    """A JSON list of strings in `count` pieces of about 1 MiB."""
    string = b'"' + b"y" * (MIB - 4) + b'"'
    middle = b"," + string
    for i in range(count):
        yield (b"[" + string if i == 0 else middle) + (b"]" if i == count - 1 else b"")


def chunked(count, pause=0.0):
    """list_pieces(count) as chunks, `pause` seconds apart."""
    def answer(conn):
        conn.sendall(head(200, "Transfer-Encoding: chunked"))
        for data in list_pieces(count):
            conn.sendall(b"%x\r\n%s\r\n" % (len(data), data))
            time.sleep(pause)
        conn.sendall(b"0\r\n\r\n")
    return answer


def sends(data, then_wait=False):
    """Writes `data`, then closes, or waits without another byte."""
    def answer(conn):
        conn.sendall(data)
        if then_wait:
            answer.server.closing.wait(30)
    return answer


class HostileTestCase(TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def serve(self, answer):
        server = RawServer(answer)
        answer.server = server
        self.enterContext(server)
        self.write_config(server.url)
        return server

    def limited(self, *args, env):
        """Runs the binary with at most MEMORY_MB of memory; standard output
        is hashed and counted, not kept."""
        command = [BIN, *args]
        if SANITIZED:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + f":hard_rss_limit_mb={MEMORY_MB}"
        else:
            command = ["prlimit", f"--as={MEMORY_MB * MIB}", *command]
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, cwd=self.home)
        err = []
        reader = threading.Thread(target=lambda: err.append(proc.stderr.read()))
        reader.start()
        digest, size = hashlib.sha256(), 0
        for data in iter(lambda: proc.stdout.read(MIB), b""):
            digest.update(data)
            size += len(data)
        proc.wait(timeout=120)
        reader.join()
        return proc.returncode, size, digest.hexdigest(), err[0].decode("utf-8", "replace")


class SizeLimitTest(HostileTestCase):
    def test_answers_above_the_limit_end_in_bounded_memory(self):
        generic, api = ["customers", "list", "--json"], ["api", "GET", "/customers"]
        cases = [
            # name, answer, command (the generic one decodes while receiving, api keeps the body whole)
            ("endless body", endless(), generic),
            ("endless body", endless(), api),
            ("endless error body", endless(500), generic),
            ("gzip bomb", gzip_bomb, generic),
            ("chunked above the limit", chunked(LIMIT_MB + 4), api),
        ]
        for name, answer, args in cases:
            with self.subTest(name, command=args[0]):
                self.serve(answer)
                env = self.env(TESSARO_MAX_ANSWER_MB=str(LIMIT_MB))
                status, size, _, err = self.limited(*args, env=env)
                self.assertEqual((status, size), (1, 0), err[-500:])
                self.assertIn(f"Error: failed to read response: answer exceeds {LIMIT_MB} MiB\n", err)

    def test_agent_mode_copies_any_size_in_bounded_memory(self):
        count = MEMORY_MB + 32
        self.serve(chunked(count))
        want, want_size = hashlib.sha256(), 1
        for data in list_pieces(count):
            want.update(data)
            want_size += len(data)
        want.update(b"\n")
        status, size, digest, err = self.limited("api", "GET", "/customers", "--agent",
                                                 env=self.env(TESSARO_MAX_ANSWER_MB=str(LIMIT_MB)))
        self.assertEqual((status, size), (0, want_size), err[-500:])
        self.assertEqual(digest, want.hexdigest())

    def test_agent_copy_into_a_full_disk_stops(self):
        self.serve(endless())
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([BIN, "api", "GET", "/customers", "--agent"], stdout=full, stderr=subprocess.PIPE,
                                  env=self.env(), cwd=self.home, timeout=60)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, err[-500:])
        self.assertTrue(err.endswith("\nwrite error: no space left on device\n"), err[-500:])
        self.assertEqual(err.count("Error:"), 0, err[-500:])

    def test_invalid_limits_are_refused_before_sending(self):
        cases = [
            ("TESSARO_MAX_ANSWER_MB", "abc", "MiB from 1 to 1048576"),
            ("TESSARO_MAX_ANSWER_MB", "0", "MiB from 1 to 1048576"),
            ("TESSARO_MAX_ANSWER_MB", "99999999999999", "MiB from 1 to 1048576"),
            ("TESSARO_STALL_TIMEOUT", "\x1b[2J", "seconds from 1 to 31622400"),
        ]
        with StubServer([Reply(200, "[]")]) as stub:
            self.write_config(stub.url)
            for name, value, want in cases:
                with self.subTest(name=name, value=value):
                    result = self.run_tessaro("customers", "list", env=self.env(**{name: value}))
                    shown = value.replace("\x1b", "\\x1b")
                    self.assertEqual((result.status, result.out), (1, ""))
                    self.assertIn(f'Error: invalid {name} "{shown}": want a whole number of {want}\n', result.err)
        self.assertEqual(stub.requests, [])


class FramingAndStallTest(HostileTestCase):
    def test_broken_framing_and_stalls_fail(self):
        cases = [
            # name, answer, stall limit, error after "Error: " (URL filled in)
            ("two lengths", sends(head(200, "Content-Length: 14", "Content-Length: 5") + b'[{"id":"c_1"}]'), None,
             "request failed: Get \"{url}/customers\": malformed response from 127.0.0.1: "
             "two different Content-Length headers"),
            ("status line then close", sends(b"HTTP/1.1 200 OK\r\n"), None,
             "request failed: Get \"{url}/customers\": malformed response from 127.0.0.1: "
             "the connection closed inside the header block"),
            ("not HTTP", sends(b"[1,2]\r\n\r\n"), None,
             "request failed: Get \"{url}/customers\": malformed response from 127.0.0.1: "),
            ("silence", sends(b"", then_wait=True), "1",
             "request failed: Get \"{url}/customers\": no data received for 1 s"),
            ("headers then silence", sends(head(200, "Content-Length: 100") + b"[", then_wait=True), "1",
             "failed to read response: no data received for 1 s"),
        ]
        for name, answer, stall, want in cases:
            with self.subTest(name):
                server = self.serve(answer)
                result = self.run_tessaro("customers", "list", "--json", env=self.env(TESSARO_STALL_TIMEOUT=stall))
                self.assertEqual((result.status, result.out), (1, ""), result.err)
                self.assertIn("Error: " + want.format(url=server.url), result.err)
                self.assertEqual(server.requests, 1)

    def test_slow_answer_that_keeps_coming_is_not_cut(self):
        self.serve(chunked(6, pause=0.3))
        result = self.run_tessaro("customers", "list", "--agent", env=self.env(TESSARO_STALL_TIMEOUT="1"))
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(result.out_bytes, b"".join(list_pieces(6)) + b"\n")


class URLJoiningTest(HostileTestCase):
    def test_slash_ending_the_base_url_is_dropped(self):
        for base, command, target in (("/", ["customers", "list"], "/customers"),
                                      ("/v1//", ["customers", "list"], "/v1/customers"),
                                      ("/", ["api", "GET", "/v2/x?a=1"], "/v2/x?a=1")):
            with self.subTest(base=base, command=command[0]):
                with StubServer([Reply(200, "[]")]) as stub:
                    self.write_config(stub.url + base)
                    result = self.run_tessaro(*command, "--json")
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(stub.requests[0].target, target)


if __name__ == "__main__":
    unittest.main()
