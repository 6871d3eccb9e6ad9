"""A Prism mock server of the built-in API description, on loopback.

Prism and Redocly CLI are installed into tools/node_modules by scripts/setup
(npm ci against tools/package-lock.json)."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
API_JSON = os.path.join(ROOT, "src", "cmd", "api.json")
NODE_BIN = os.path.join(ROOT, "tools", "node_modules", ".bin")
START_TIMEOUT_SECONDS = 90


def tool(name):
    """Path of an npm tool of the project; fails clearly when not installed."""
    path = os.path.join(NODE_BIN, name)
    if not os.access(path, os.X_OK) or shutil.which("node") is None:
        raise RuntimeError("%s is not installed: run scripts/setup" % name)
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PrismMock:
    """Runs `prism mock` on 127.0.0.1 until stop().

    --errors makes Prism answer every request that breaks the description
    (and every example that breaks its schema) with an error status, so a
    2xx answer means the request matched what the description declares."""

    def __init__(self, document=API_JSON):
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [tool("prism"), "mock", "--errors", "-h", "127.0.0.1",
             "-p", str(self.port), document],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self._wait_until_listening()

    def _wait_until_listening(self):
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("prism exited early:\n" + self.log_text())
            try:
                with socket.create_connection(("127.0.0.1", self.port), 0.5):
                    return
            except OSError:
                time.sleep(0.2)
        self.stop()
        raise RuntimeError("prism did not start listening:\n" + self.log_text())

    def log_text(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            # prism runs node under a shell wrapper: end the whole group.
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()
