"""A recording HTTP/1.1 server on loopback for end-to-end tests.

It records every request exactly as it arrived (method, raw request target,
header lines in order, body) and answers from a script of replies. One
connection carries one request; the server closes it after answering,
unless it keeps connections alive (then a connection carries requests until
the client closes it).
"""
import gzip
import socket
import socketserver
import threading
import time


class Reply:
    """One scripted answer.

    headers: list of (name, value) written in order after the status line.
    delay: seconds to wait before answering.
    cut_body: write the headers with the full Content-Length, then only half
      of the body, then close the connection.
    close_without_answer: read the request, then close without a byte.
    gzip_body: compress the body and say so in Content-Encoding.
    drip: seconds between ten pieces the body is written in, after the
      headers (a slow answer).
    """

    def __init__(self, status=200, body=b"", headers=None, delay=0.0, cut_body=False,
                 close_without_answer=False, gzip_body=False, reason="Stub", drip=0.0):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = list(headers or [])
        self.delay = delay
        self.cut_body = cut_body
        self.close_without_answer = close_without_answer
        self.gzip_body = gzip_body
        self.reason = reason
        self.drip = drip


class Recorded:
    """One request as received."""

    def __init__(self, method, target, version, headers, body, connection=0):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # list of (name, value) in the order received
        self.body = body
        self.connection = connection  # the number of the connection it came on, from 1

    def header(self, name):
        """The value of the first header of that name (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key for key, _ in self.headers]


class _Handler(socketserver.StreamRequestHandler):
    def handle(self):
        stub = self.server.stub
        connection = stub._connected()
        while self._serve_one(stub, connection) and stub.keep_alive:
            pass

    def _serve_one(self, stub, connection):
        """Reads one request and answers it; whether the connection can
        carry another one."""
        request_line = self.rfile.readline(65537)
        if not request_line:
            return False
        parts = request_line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3:
            return False
        method, target, version = parts
        headers = []
        while True:
            line = self.rfile.readline(65537)
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").rstrip("\r\n").partition(":")
            headers.append((name, value.strip()))
        body = b""
        length = next((int(v) for k, v in headers if k.lower() == "content-length"), None)
        if length:
            body = self.rfile.read(length)
        elif any(k.lower() == "transfer-encoding" and "chunked" in v.lower() for k, v in headers):
            body = self._read_chunked()
        recorded = Recorded(method, target, version, headers, body, connection)
        reply = stub._record_and_pick(recorded)
        try:
            if callable(reply):
                reply = reply(recorded, self.server.server_address[1])
            return self._answer(stub, method, reply)
        finally:
            stub._answered()

    def _answer(self, stub, method, reply):
        if reply.delay:
            time.sleep(reply.delay)
        if reply.close_without_answer:
            return False
        keep = stub.keep_alive and not (reply.cut_body or reply.drip)
        payload = gzip.compress(reply.body) if reply.gzip_body else reply.body
        head = [f"HTTP/1.1 {reply.status} {reply.reason}"]
        names = [k.lower() for k, _ in reply.headers]
        for key, value in reply.headers:
            head.append(f"{key}: {value}")
        if reply.gzip_body and "content-encoding" not in names:
            head.append("Content-Encoding: gzip")
        if "content-length" not in names:
            head.append(f"Content-Length: {len(payload)}")
        if not keep:
            head.append("Connection: close")
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if reply.cut_body:
            self.wfile.write(data + payload[: len(payload) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            return False
        if reply.drip and method != "HEAD":
            self.wfile.write(data)
            step = -(-len(payload) // 10)
            for start in range(0, len(payload), step):
                self.wfile.flush()
                time.sleep(reply.drip)
                self.wfile.write(payload[start:start + step])
            return False
        self.wfile.write(data + (payload if method != "HEAD" else b""))
        self.wfile.flush()
        return keep

    def _read_chunked(self):
        body = b""
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return body
            body += self.rfile.read(size)
            self.rfile.readline()


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class StubServer:
    """Start with `with StubServer([Reply(...), ...]) as stub:`; stub.url is
    "http://127.0.0.1:PORT"; stub.requests lists what arrived. Replies are
    used in order; the last one repeats. A reply may also be a function of
    the Recorded request (and the port) that returns a Reply.

    keep_alive: connections stay open for more requests (HTTP/1.1's
      persistent connections) instead of being closed after one answer.
    stub.most_in_flight is the most requests that were waiting for their
    answers at one time."""

    def __init__(self, replies=None, keep_alive=False):
        self.replies = list(replies or [Reply()])
        self.keep_alive = keep_alive
        self.requests = []
        self.connections = 0
        self.in_flight = 0
        self.most_in_flight = 0
        self._lock = threading.Lock()
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.stub = self
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def _connected(self):
        with self._lock:
            self.connections += 1
            return self.connections

    def _record_and_pick(self, recorded):
        with self._lock:
            index = len(self.requests)
            self.requests.append(recorded)
            self.in_flight += 1
            self.most_in_flight = max(self.most_in_flight, self.in_flight)
            return self.replies[min(index, len(self.replies) - 1)]

    def _answered(self):
        with self._lock:
            self.in_flight -= 1

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        return False


def free_port():
    """A loopback port that was free a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _Listener:
    """A socket listening on loopback and a thread that accepts its
    connections and hands each to `_take(conn)`, until the socket is closed
    on leaving the `with` block."""

    def __init__(self):
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)

    def _accept(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            self._take(conn)

    def _take(self, conn):
        raise NotImplementedError

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._sock.close()
        return False


class SilentServer(_Listener):
    """Accepts connections on loopback and never sends a byte (a TLS
    handshake against it never completes)."""

    def __init__(self):
        super().__init__()
        self._conns = []

    def _take(self, conn):
        self._conns.append(conn)

    def __exit__(self, *exc):
        super().__exit__(*exc)
        for conn in self._conns:
            conn.close()
        return False


class RawServer(_Listener):
    """Answers every connection on loopback with hand-made bytes: it reads
    the request head, then calls `answer(conn)` with the connected socket,
    which writes whatever it likes (broken framing, endless bodies, silence).
    The connection is closed when `answer` returns or the client hangs up.
    `requests` counts the requests that arrived; `closing` is set when the
    server stops, for answers that wait."""

    def __init__(self, answer):
        super().__init__()
        self.answer = answer
        self.requests = 0
        self.closing = threading.Event()
        self.url = f"http://127.0.0.1:{self.port}"

    def _take(self, conn):
        threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            head = b""
            while b"\r\n\r\n" not in head:
                data = conn.recv(65536)
                if not data:
                    return
                head += data
            self.requests += 1
            try:
                self.answer(conn)
            except OSError:  # the client hung up
                pass

    def __exit__(self, *exc):
        self.closing.set()
        return super().__exit__(*exc)
