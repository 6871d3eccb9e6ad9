"""The progress line of long work: shown on a terminal's standard error
during a slow series of pages and a slow large answer, gone when the
output is printed, and not one byte of it with standard error piped, in
agent mode or with TESSARO_NO_PROGRESS=1."""
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import unittest
from urllib.parse import parse_qs, urlsplit

import support
from stub_server import Reply, StubServer

KEY = "tsr_test_progress_0123456789"
RECORDS = [{"id": "price_%03d" % i, "amount": i * 100} for i in range(12)]
PAGE = 3
ERASE = b"\r\x1b[K"


def cursor_pages(delay):
    """Serves RECORDS PAGE at a time by `starting_after`, each page `delay` late."""
    def reply(recorded, _port):
        after = parse_qs(urlsplit(recorded.target).query).get("starting_after")
        start = 0 if after is None else [r["id"] for r in RECORDS].index(after[0]) + 1
        chunk = RECORDS[start:start + PAGE]
        more = "true" if start + PAGE < len(RECORDS) else "false"
        return Reply(200, json.dumps(chunk), delay=delay,
                     headers=[("X-Total-Count", str(len(RECORDS))), ("X-Has-More", more)])
    return reply


def endless_pages(recorded, _port):
    """Serves new records PAGE at a time by `starting_after`, each page a
    little late, always saying more follow."""
    after = parse_qs(urlsplit(recorded.target).query).get("starting_after")
    start = 0 if after is None else int(after[0].split("_")[1]) + 1
    chunk = [{"id": "price_%06d" % i, "amount": i} for i in range(start, start + PAGE)]
    return Reply(200, json.dumps(chunk), delay=0.1, headers=[("X-Has-More", "true")])


def signal_on_terminal(argv, env, cwd, pattern, sig):
    """Runs `argv` with standard output and standard error on one
    pseudo-terminal (line feeds left as they are), sends `sig` once the
    terminal shows `pattern`, and returns (status, bytes on the terminal).
    Gives up (without the signal) after 60 s of no match."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env, cwd=cwd)
    os.close(slave)
    shown, sent = b"", False
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's last writer is gone
                break
            if not chunk:
                break
            shown += chunk
            if not sent and re.search(pattern, shown):
                proc.send_signal(sig)
                sent = True
    finally:
        os.close(master)
        if proc.poll() is None:
            proc.kill()
        proc.wait(timeout=60)
    return proc.returncode, shown


# About 200 KiB of records, dripped in ten pieces.
LARGE = json.dumps([{"id": "cus_%05d" % i, "name": "x" * 40} for i in range(3500)])

# (name, arguments, replies when slow, replies when quick, what the line shows)
KINDS = [
    ("pages", ["prices", "list", "--paginate", "--limit", str(PAGE)],
     [cursor_pages(0.3)], [cursor_pages(0)],
     rb"\d+ of 12 records \xc2\xb7 \d pages? \xc2\xb7 [\d,]+/s"),
    ("large answer", ["customers", "list"],
     [Reply(200, LARGE, drip=0.12)], [Reply(200, LARGE)],
     rb"[\d.]+ KiB of 2\d\d KiB \xc2\xb7 [\d.]+ [KM]iB/s"),
]


def untimed(data):
    """`data` with the time of each start-up warning line left out."""
    return re.sub(rb"(?m)^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARN ", b"WARN ", data)


def screen(data):
    """The lines a terminal shows after `data`: carriage return, line feed
    (as a new line) and erase to the end of the line are obeyed."""
    lines, col = [[]], 0
    for token in re.findall(rb"\r|\n|\x1b\[K|[^\r\n\x1b]+|\x1b", data):
        line = lines[-1]
        if token == b"\r":
            col = 0
        elif token == b"\n":
            lines.append([])
            col = 0
        elif token == b"\x1b[K":
            del line[col:]
        else:
            for ch in token.decode("utf-8", "replace"):
                if col < len(line):
                    line[col] = ch
                else:
                    line.append(ch)
                col += 1
    return "\n".join("".join(line) for line in lines)


class ProgressTest(support.TessaroTestCase):
    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def env(self, **extra):
        extra.setdefault("TESSARO_NO_PROGRESS", None)
        return super().env(**extra)

    def run_on_terminal(self, replies, args, stderr_on_terminal=True, **env):
        """Runs tessaro with standard output (and standard error, unless
        told otherwise) on one pseudo-terminal, line feeds left as they are.
        Returns (status, bytes on the terminal, bytes on the piped stderr)."""
        with StubServer(replies) as stub:
            self.write_config(stub.url)
            return support.run_on_terminal([support.BIN, *args], self.env(**env), self.home, stderr_on_terminal,
                                           rows=24, columns=100)

    def run_piped(self, replies, args):
        with StubServer(replies) as stub:
            self.write_config(stub.url)
            return self.run_tessaro(*args)

    def test_line_shows_during_slow_work_and_is_gone_at_the_end(self):
        for name, args, slow, quick, line in KINDS:
            with self.subTest(name):
                args = [*args, "-o", "csv"]
                piped = self.run_piped(quick, args)
                self.assertEqual(piped.status, 0, piped.err)
                status, shown, _ = self.run_on_terminal(slow, args)
                self.assertEqual(status, 0, shown)
                draws = list(re.finditer(line, shown))
                self.assertTrue(draws, shown)
                # The last draw is erased; the screen holds the output alone.
                self.assertTrue(shown[draws[-1].end():].startswith(ERASE), shown[-300:])
                self.assertEqual(screen(untimed(shown)), screen(untimed(piped.err_bytes + piped.out_bytes)))

    def test_nothing_changes_where_the_line_is_not_wanted(self):
        for name, args, slow, quick, _ in KINDS:
            csv_args, agent_args = [*args, "-o", "csv"], [*args, "--agent"]
            piped = self.run_piped(quick, csv_args)
            agent = self.run_piped(quick, agent_args)
            # (case, arguments, standard error on the terminal too, environment, the piped run)
            cases = [
                ("stderr piped", csv_args, False, {}, piped),
                ("TESSARO_NO_PROGRESS=1", csv_args, True, {"TESSARO_NO_PROGRESS": "1"}, piped),
                ("agent mode", agent_args, True, {}, agent),
            ]
            for case, run_args, stderr_on_terminal, env, want in cases:
                if name == "large answer" and case == "agent mode":
                    continue  # the same hook as the pages; one slow run less
                with self.subTest(kind=name, case=case):
                    status, shown, err = self.run_on_terminal(slow, run_args, stderr_on_terminal, **env)
                    self.assertEqual(status, 0, shown)
                    if stderr_on_terminal:
                        self.assertEqual(untimed(shown), untimed(want.err_bytes + want.out_bytes))
                    else:
                        self.assertEqual((shown, untimed(err)), (want.out_bytes, untimed(want.err_bytes)))

    def test_a_signal_erases_the_line_before_the_end(self):
        # Ctrl+C or a kill during endless paging: the process ends by the
        # signal, and the terminal is left with the output alone.
        line = rb"[\d,]+ records? \xc2\xb7 [\d,]+ pages? \xc2\xb7 [\d,]+/s"
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                with StubServer([endless_pages]) as stub:
                    self.write_config(stub.url)
                    status, shown = signal_on_terminal(
                        [support.BIN, "prices", "list", "--paginate", "--limit", str(PAGE), "-o", "csv"],
                        self.env(), self.home, line, sig)
                self.assertEqual(status, -sig, shown[-300:])
                self.assertRegex(shown, line)
                self.assertNotRegex(screen(untimed(shown)), "\\d records? \u00b7")


if __name__ == "__main__":
    unittest.main()
