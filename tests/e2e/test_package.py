"""The Debian package that scripts/package builds (TESSARO_DEB names it;
./test builds one): its control fields, its files, and the program unpacked
from it answering --version and sending a request."""
import os
import shutil
import subprocess
import tempfile
import unittest

from stub_server import Reply, StubServer
from support import TessaroTestCase

DEB = os.environ.get("TESSARO_DEB", "")
KEY = "tsr_test_package_5hWq2Lz8Rk"


@unittest.skipUnless(DEB, "no package to test: TESSARO_DEB is not set (./test sets it)")
class PackageTest(TessaroTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tessaro-deb-")
        subprocess.run(["dpkg-deb", "-x", DEB, cls.root], check=True)
        listing = subprocess.run(["dpkg-deb", "-c", DEB], check=True, capture_output=True, text=True).stdout
        cls.files = sorted(line.split()[-1].lstrip(".") for line in listing.splitlines()
                           if not line.startswith("d"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", DEB, name], check=True, capture_output=True, text=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(os.path.basename(DEB), f"tessaro_{self.field('Version')}_amd64.deb")
        self.assertEqual((self.field("Package"), self.field("Architecture")), ("tessaro", "amd64"))
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for lib in ("libc6", "libcurl4", "libssl3", "libjq1", "libyaml-0-2"):
            self.assertIn(lib, depends)
        self.assertNotEqual(self.field("Description"), "")

    def test_files(self):
        wanted = [
            "/usr/bin/tessaro",
            "/usr/share/bash-completion/completions/tessaro",
            "/usr/share/zsh/vendor-completions/_tessaro",
            "/usr/share/fish/vendor_completions.d/tessaro.fish",
            "/usr/share/doc/tessaro/copyright",
            "/usr/share/doc/tessaro/changelog.gz",
            "/usr/share/man/man1/tessaro.1.gz",
            "/usr/share/man/man1/tessaro-customers-list.1.gz",
        ]
        for path in wanted:
            self.assertIn(path, self.files)
        pages = [f for f in self.files if f.startswith("/usr/share/man/man1/")]
        self.assertEqual([f for f in self.files if f not in wanted and f not in pages], [])
        self.assertTrue(all(p.endswith(".1.gz") for p in pages))
        # The installed scripts are the program's own.
        program = os.path.join(self.root, "usr/bin/tessaro")
        for shell, path in (("bash", wanted[1]), ("zsh", wanted[2]), ("fish", wanted[3])):
            with open(self.root + path) as f:
                self.assertEqual(f.read(), self.run_program(program, "completion", shell).stdout)

    def run_program(self, program, *args):
        return subprocess.run([program, *args], capture_output=True, text=True, env=self.env(), timeout=60)

    def test_unpacked_program_runs(self):
        program = os.path.join(self.root, "usr/bin/tessaro")
        res = self.run_program(program, "--version")
        self.assertEqual((res.returncode, res.stdout), (0, f"tessaro version {self.field('Version')}\n"))
        with StubServer([Reply(200, '{"data":[{"id":"cus_1"}]}')]) as stub:
            os.makedirs(os.path.join(self.home, ".tessaro"))
            with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
                f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{stub.url}"\n')
            res = self.run_program(program, "customers", "list", "--limit", "1", "--agent")
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(res.stdout, '{"data":[{"id":"cus_1"}]}\n')
            self.assertEqual([(r.method, r.target, r.header("X-Api-Key")) for r in stub.requests],
                             [("GET", "/customers?limit=1", KEY)])


if __name__ == "__main__":
    unittest.main()
