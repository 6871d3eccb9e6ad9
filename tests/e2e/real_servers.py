"""Real servers for end-to-end tests, started from Debian packages: nginx
with a throwaway certificate authority (TLS, HTTP/2, gzip) and tinyproxy as
a forward proxy. Everything lives in a temporary directory."""
import os
import shutil
import subprocess
import tempfile
import time
import socket

from stub_server import free_port


def _wait_for_port(port, proc, log_path, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            break
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    log = ""
    if os.path.exists(log_path):
        with open(log_path, encoding="utf-8", errors="replace") as f:
            log = f.read()
    raise RuntimeError(f"server on port {port} did not start: {log}")


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class TestCA:
    """A certificate authority made for one test run, and a server
    certificate it signed for 127.0.0.1 and localhost."""

    def __init__(self, directory):
        self.dir = directory
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                 "-subj", "/CN=tessaro test CA", "-keyout", "ca.key", "-out", "ca.pem", cwd=directory)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                 "-keyout", "server.key", "-out", "server.csr", cwd=directory)
        with open(os.path.join(directory, "san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem", cwd=directory)
        self.ca_file = os.path.join(directory, "ca.pem")
        self.cert = os.path.join(directory, "server.pem")
        self.key = os.path.join(directory, "server.key")


NGINX_CONF = """
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
daemon off;
events {{ worker_connections 64; }}
http {{
    log_format tessaro '$request|$status|$gzip_ratio|$server_protocol';
    access_log {root}/access.log tessaro;
    log_format pages '$request|$server_protocol|$connection';
    client_body_temp_path {root}/tmp/body;
    proxy_temp_path {root}/tmp/proxy;
    fastcgi_temp_path {root}/tmp/fastcgi;
    uwsgi_temp_path {root}/tmp/uwsgi;
    scgi_temp_path {root}/tmp/scgi;
    default_type application/json;
    gzip on;
    gzip_min_length 20;
    gzip_types application/json;
    server {{
        listen 127.0.0.1:{port} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {root}/html;
        location = /echo-headers {{
            return 200 '{{"accept_encoding":"$http_accept_encoding","api_key":"$http_x_api_key","protocol":"$server_protocol","user_agent":"$http_user_agent"}}';
        }}
        location = /redirect {{
            return 302 $arg_to;
        }}
        # Pages of a list, one file per offset.
        location = /paged/customers {{
            access_log {root}/pages.log pages;
            try_files /pages/customers-$arg_offset.json =404;
        }}
    }}
    server {{
        listen 127.0.0.1:{plain_port};
        root {root}/html;
    }}
}}
"""


class Nginx:
    """nginx on loopback: https://127.0.0.1:port (TLS with the test CA's
    certificate, HTTP/2 offered, gzip for JSON) and http://127.0.0.1:plain_port.
    Files put into `html` are served as they are; /redirect?to=URL on the
    TLS side answers 302 with Location URL."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tessaro-nginx-")
        # Worker processes may run as another user; they need to read here.
        os.chmod(self.root, 0o755)
        self.html = os.path.join(self.root, "html")
        os.makedirs(self.html)
        os.makedirs(os.path.join(self.root, "tmp"))
        self.ca = TestCA(self.root)
        os.chmod(self.ca.key, 0o644)
        self.port = free_port()
        self.plain_port = free_port()
        self.url = f"https://127.0.0.1:{self.port}"
        self.plain_url = f"http://127.0.0.1:{self.plain_port}"
        conf = os.path.join(self.root, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(root=self.root, port=self.port, plain_port=self.plain_port,
                                      cert=self.ca.cert, key=self.ca.key))
        self.proc = subprocess.Popen(["nginx", "-p", self.root, "-c", conf, "-e", os.path.join(self.root, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _wait_for_port(self.port, self.proc, os.path.join(self.root, "error.log"))

    def put(self, name, data):
        path = os.path.join(self.html, name.lstrip("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        os.chmod(path, 0o644)

    def access_log(self):
        with open(os.path.join(self.root, "access.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


TINYPROXY_CONF = """
Port {port}
Listen 127.0.0.1
Timeout 60
MaxClients 20
Allow 127.0.0.1
LogFile "{root}/tinyproxy.log"
LogLevel Connect
PidFile "{root}/tinyproxy.pid"
"""


class Tinyproxy:
    """tinyproxy as a forward proxy on http://127.0.0.1:port; `log()` shows
    the requests it carried (CONNECT lines for HTTPS)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tessaro-proxy-")
        os.chmod(self.root, 0o777)
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        conf = os.path.join(self.root, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write(TINYPROXY_CONF.format(port=self.port, root=self.root))
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _wait_for_port(self.port, self.proc, os.path.join(self.root, "tinyproxy.log"))

    def log(self):
        path = os.path.join(self.root, "tinyproxy.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)
