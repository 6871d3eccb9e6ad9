"""Requests through real servers: TLS with a test CA, HTTP/2 and gzip from
nginx, and forward proxies (tinyproxy) chosen from the environment."""
import json
import os
import subprocess
import unittest

from real_servers import Nginx, Tinyproxy
from stub_server import Reply, SilentServer, StubServer
from support import TessaroTestCase

KEY = "sk_test_transport_0123456789"


class TransportTestCase(TessaroTestCase):
    @classmethod
    def setUpClass(cls):
        cls.nginx = Nginx()
        cls.proxy = Tinyproxy()
        cls.nginx.put("customers", json.dumps({"data": [{"id": "cus_%03d" % i, "name": "Customer %d" % i}
                                                        for i in range(30)]}))

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        cls.nginx.stop()

    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def trusted_env(self, **extra):
        return self.env(SSL_CERT_FILE=self.nginx.ca.ca_file, **extra)

    def test_tls_http2_and_gzip(self):
        self.write_config(self.nginx.url)
        result = self.run_tessaro("api", "GET", "/echo-headers", env=self.trusted_env())
        self.assertEqual(result.status, 0, result.err)
        seen = json.loads(result.out)
        self.assertEqual(seen["protocol"], "HTTP/2.0")
        self.assertEqual(seen["user_agent"], "tessaro/0.1.0")
        self.assertEqual(seen["api_key"], KEY)
        self.assertIn("gzip", seen["accept_encoding"])

        result = self.run_tessaro("api", "GET", "/customers", "--agent", env=self.trusted_env())
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(json.loads(result.out)["data"][29]["id"], "cus_029")
        # The answer travelled compressed: nginx logs a gzip ratio for it.
        line = [l for l in self.nginx.access_log().splitlines() if l.startswith("GET /customers ")][-1]
        request, status, ratio, protocol = line.split("|")
        self.assertEqual((status, protocol), ("200", "HTTP/2.0"))
        self.assertGreater(float(ratio), 1.0)

    def test_redirect_from_https_to_http_is_refused(self):
        self.write_config(self.nginx.url)
        with StubServer([Reply(200, '{"plain":true}')]) as plain:
            for extra in ([], ["--agent"]):
                with self.subTest(extra=extra):
                    result = self.run_tessaro("api", "GET", f"/redirect?to={plain.url}/x", *extra,
                                              env=self.trusted_env())
                    self.assertEqual((result.status, result.out), (1, ""))
                    message = (f'request failed: Get "{self.nginx.url}/redirect?to={plain.url}/x": '
                               f"redirect from https to http refused: {plain.url}/x")
                    if extra:  # agent mode: the message as one line of JSON
                        self.assertEqual(json.loads(result.err_without_warnings()), {"error": {"message": message}})
                    else:
                        self.assertIn(f"Error: {message}\n", result.err)
        self.assertEqual(plain.requests, [])

    def test_certificate_from_an_unknown_authority_is_refused(self):
        self.write_config(self.nginx.url)
        result = self.run_tessaro("api", "GET", "/customers")
        err = result.err_without_warnings()
        self.assertEqual(result.status, 1)
        self.assertTrue(err.startswith(f'Error: request failed: Get "{self.nginx.url}/customers": tls: '), err)
        self.assertEqual(result.out, "")
        self.assertNotIn(KEY, result.out + result.err)

    def test_tls_handshake_gives_up_after_ten_seconds(self):
        with SilentServer() as silent:
            url = f"https://127.0.0.1:{silent.port}"
            self.write_config(url)
            result = self.run_tessaro("api", "GET", "/x", env=self.trusted_env())
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err_without_warnings().startswith(
            f'Error: request failed: Get "{url}/x": TLS handshake timeout\n'), result.err)

    def test_ca_directory_is_honoured(self):
        ca_dir = os.path.join(self.home, "certs")
        os.makedirs(ca_dir)
        # OpenSSL finds CA files in a directory by subject hash.
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", self.nginx.ca.ca_file],
                                capture_output=True, text=True, check=True).stdout.strip()
        with open(self.nginx.ca.ca_file, "rb") as src, open(os.path.join(ca_dir, digest + ".0"), "wb") as dst:
            dst.write(src.read())
        self.write_config(self.nginx.url)
        result = self.run_tessaro("api", "GET", "/customers", "--agent", env=self.env(SSL_CERT_DIR=ca_dir))
        self.assertEqual(result.status, 0, result.err)

    def test_https_proxy_from_either_variable(self):
        self.write_config(self.nginx.url)
        for name in ("HTTPS_PROXY", "https_proxy"):
            with self.subTest(variable=name):
                before = self.proxy.log().count(f"CONNECT 127.0.0.1:{self.nginx.port}")
                result = self.run_tessaro("api", "GET", "/customers", "--agent",
                                          env=self.trusted_env(**{name: self.proxy.url}))
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(self.proxy.log().count(f"CONNECT 127.0.0.1:{self.nginx.port}"), before + 1)

    def test_http_proxy_and_no_proxy(self):
        cases = [
            ({"HTTP_PROXY": "PROXY"}, True),
            ({"http_proxy": "PROXY"}, True),
            ({"HTTP_PROXY": "PROXY", "NO_PROXY": "127.0.0.1"}, False),
            ({"http_proxy": "PROXY", "no_proxy": "localhost,127.0.0.1"}, False),
            ({"HTTPS_PROXY": "PROXY"}, False),  # only for https URLs
        ]
        with StubServer([Reply(200, '{"ok":true}')]) as stub:
            self.write_config(stub.url)
            for env, proxied in cases:
                with self.subTest(env=env):
                    env = {k: (self.proxy.url if v == "PROXY" else v) for k, v in env.items()}
                    before = len(stub.requests)
                    result = self.run_tessaro("api", "GET", "/through", env=self.env(**env))
                    self.assertEqual(result.status, 0, result.err)
                    via = stub.requests[before].header("Via")
                    self.assertEqual(via is not None and "tinyproxy" in via, proxied, via)
                    self.assertEqual(stub.requests[before].header("X-Api-Key"), KEY)


if __name__ == "__main__":
    unittest.main()
