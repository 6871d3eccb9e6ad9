"""Shared helpers for end-to-end tests: run the built binary in a throwaway HOME."""
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("TESSARO_BIN", os.path.join(os.path.dirname(__file__), "../../build/test/src/tessaro"))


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
