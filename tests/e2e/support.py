"""Shared helpers for end-to-end tests: run the built binary in a throwaway HOME."""
import fcntl
import os
import pty
import shutil
import struct
import subprocess
import termios
import tempfile
import unittest

BIN = os.environ.get("TESSARO_BIN", os.path.join(os.path.dirname(__file__), "../../build/test/src/tessaro"))


def run_on_terminal(argv, env, cwd, stderr_on_terminal=False, rows=50, columns=200):
    """Runs `argv` with standard output (and standard error, when told) on a
    pseudo-terminal of the given size, line feeds left as they are written.
    Returns (status, bytes shown on the terminal, bytes of the piped
    standard error)."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    try:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=slave if stderr_on_terminal else subprocess.PIPE, env=env, cwd=cwd)
        os.close(slave)
        slave = None
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's last writer is gone
                break
            if not chunk:
                break
            shown += chunk
        err = proc.communicate(timeout=60)[1] or b""
        return proc.returncode, shown, err
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)


class Result:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("utf-8", "surrogateescape")
        self.err = proc.stderr.decode("utf-8", "surrogateescape")
        self.out_bytes = proc.stdout
        self.err_bytes = proc.stderr

    def err_without_warnings(self):
        """Standard error without the generator's start-up warning lines."""
        return "".join(line for line in self.err.splitlines(keepends=True) if " WARN " not in line)


class TessaroTestCase(unittest.TestCase):
    """Gives each test a fresh HOME and a clean environment."""

    maxDiff = None

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tessaro-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "TZ": "UTC",
            # Tests on a pseudo-terminal compare exact bytes; a slow run under
            # the sanitizers must not draw a progress line into them. The
            # progress tests take this out.
            "TESSARO_NO_PROGRESS": "1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run_tessaro(self, *args, stdin=b"", env=None, timeout=60, cwd=None):
        proc = subprocess.run(
            [BIN, *args],
            input=stdin if isinstance(stdin, (bytes, type(None))) else stdin.encode(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env if env is not None else self.env(),
            timeout=timeout,
            cwd=cwd or self.home,
        )
        return Result(proc)
