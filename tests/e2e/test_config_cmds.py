"""`config set` and `config list`, and the configuration file they leave."""
import errno
import os
import stat
import subprocess
import tempfile
import unittest

import support

from config_support import Case, config_file, file_text, read_config, write_config, GLOBAL_FLAGS
from stub_server import Reply, StubServer


class ConfigSetTest(Case):
    def test_fresh_home_gets_the_exact_file(self):
        r = self.run_tessaro("config", "set", "output", "json")
        self.assertEqual((r.status, r.out), (0, "Set output = json\n"))
        self.assertEqual(read_config(self.home), file_text(self.home, default_output="json"))
        self.assertEqual(stat.S_IMODE(os.stat(config_file(self.home)).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.home, ".tessaro")).st_mode), 0o700)

    def test_keys(self):
        long_key = "tsr_live_0123456789abcdef"
        cases = [
            (["api-key", long_key], "Set api-key = tsr_live...cdef\n",
             dict(mode="api_key", api_key=long_key)),
            (["api-key", "sk_123456789"], "Set api-key = ...6789\n",
             dict(mode="api_key", api_key="sk_123456789")),
            (["api-key", ""], "Set api-key = \n", dict(mode="api_key")),
            (["base-url", "http://127.0.0.1:9/x/"], "Set base-url = http://127.0.0.1:9/x/\n",
             dict(base_url="http://127.0.0.1:9/x/")),
            (["base-url", "HTTPS://u:pw@h:8"], "Set base-url = HTTPS://u:xxxxx@h:8\n",
             dict(base_url="HTTPS://u:pw@h:8")),
            (["base-url", "http://LOCALHOST:8080"], "Set base-url = http://LOCALHOST:8080\n",
             dict(base_url="http://LOCALHOST:8080")),
            (["base-url", "http://[::1]:9"], "Set base-url = http://[::1]:9\n", dict(base_url="http://[::1]:9")),
            (["output", "xml"], "Set output = xml\n", dict(default_output="xml")),
            (["environment", "staging"], "Set environment = staging\n",
             dict(base_url="https://api.staging.tessaro.io")),
            (["environment", "production"], "Set environment = production\n", {}),
        ]
        for args, out, values in cases:
            with self.subTest(args=args):
                if os.path.exists(config_file(self.home)):
                    os.remove(config_file(self.home))
                r = self.run_tessaro("config", "set", *args)
                self.assertEqual((r.status, r.out), (0, out), r.err)
                self.assertEqual(read_config(self.home), file_text(self.home, **values))

    def test_rejections_save_nothing(self):
        cases = [
            (["output"], "accepts 2 arg(s), received 1"),
            (["output", "json", "extra"], "accepts 2 arg(s), received 3"),
            (["Output", "json"], "unknown config key: Output"),
            (["environment", "Staging"], "unknown environment: Staging (use 'production' or 'staging')"),
            (["base-url", ""], 'invalid base URL "": the scheme must be http or https'),
            (["base-url", "ftp://u:pw@h"], 'invalid base URL "ftp://u:xxxxx@h": the scheme must be http or https'),
            (["base-url", "https://"], 'invalid base URL "https://": a host is missing'),
            (["base-url", "https://h/v1?k=1"], 'invalid base URL "https://h/v1?k=1": a base URL has no query'),
            (["base-url", "https://h/#x"], 'invalid base URL "https://h/#x": a base URL has no fragment'),
            (["base-url", "https://h\x1b[2J"],
             'invalid base URL "https://h\\x1b[2J": a URL has no spaces or control characters'),
            (["base-url", "http://api.example.com"],
             'invalid base URL "http://api.example.com": plain http is allowed only for localhost; use https'),
            (["base-url", "HTTP://u:pw@127.0.0.1@evil.example/v1"],
             'invalid base URL "HTTP://u:xxxxx@evil.example/v1": plain http is allowed only for localhost; '
             'use https'),
        ]
        cases.append(([b"base-url", b"https://\xff"],
                      f"failed to save config: write {config_file(self.home)}: invalid UTF-8 in the value of base_url"))
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_tessaro("config", "set", *args)
                self.assertFails(r, message)
                self.assertEqual(r.out, "")
                self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

    def test_argument_error_shows_usage(self):
        r = self.run_tessaro("config", "set", "output")
        self.assertEqual(
            r.err_without_warnings(),
            "Error: accepts 2 arg(s), received 1\n"
            "Usage:\n"
            "  tessaro config set [key] [value] [flags]\n"
            "\n"
            "Examples:\n"
            "  tessaro config set api-key tsr_live_xxxxxxxxxxxxxxxx\n"
            "  tessaro config set environment staging\n"
            "  tessaro config set output json\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for set\n"
            "\n" + GLOBAL_FLAGS + "\n"
            "accepts 2 arg(s), received 1\n")

    def test_help_text(self):
        r = self.run_tessaro("config", "set", "--help")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.out.startswith(
            "Set a CLI configuration value. Available keys:\n"
            "\n"
            "  api-key        Your Tessaro API key\n"
            "  base-url       API base URL (default: https://api.tessaro.io)\n"
            "  output         Default output format: table, json, yaml, csv\n"
            "  environment    Target environment: production, staging\n"
            "\n"
            "Usage:\n"), r.out)
        r = self.run_tessaro("config")
        self.assertEqual(r.status, 0)
        self.assertIn("Available Commands:\n"
                      "  set         Set a configuration value\n"
                      "  list        Show current configuration\n", r.out)

    def test_keeps_what_it_does_not_change(self):
        write_config(self.home, "[auth]\nmode = \"oauth\"\n[auth.oauth]\naccess_token = \"tok\"\n"
                                "[settings]\nmerchant_id = \"m_1\"\ntimeout = 30\n", mode=0o644)
        r = self.run_tessaro("config", "set", "api-key", "k")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read_config(self.home),
                         file_text(self.home, mode="api_key", api_key="k", access_token="tok", merchant_id="m_1"))
        # The key does not stay readable by others.
        self.assertEqual(stat.S_IMODE(os.stat(config_file(self.home)).st_mode), 0o600)
        self.assertEqual(r.err_without_warnings(),
                         f"Warning: config file {config_file(self.home)} holds a credential and was open to other "
                         "users; its mode is now 0600 (was 0644)\n")
        r = self.run_tessaro("config", "set", "output", "json")
        self.assertEqual((r.status, r.err_without_warnings()), (0, ""))

    def test_broken_file_is_never_replaced(self):
        broken = "[settings]\nmerchant_id = \"m\"\n[auth\n"
        path = write_config(self.home, broken, mode=0o640)
        prefix = f"config file {path} could not be read (line 3: "
        saving = [(["config", "set", "output", "csv"], b""), (["auth", "logout"], b""),
                  (["auth", "login", "--api-key"], b"sk_new\n")]
        for args, stdin in saving:
            with self.subTest(args=args):
                r = self.run_tessaro(*args, stdin=stdin)
                self.assertEqual(r.status, 1)
                lines = r.err_without_warnings().splitlines()
                self.assertTrue(lines[0].startswith("Warning: " + prefix), lines)
                self.assertTrue(lines[0].endswith("); using the defaults"), lines)
                self.assertTrue(lines[1].startswith("Error: " + prefix), lines)
                self.assertTrue(lines[-1].startswith(prefix) and lines[-1].endswith("); fix or remove it"), lines)
                self.assertEqual(read_config(self.home), broken)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
                self.assertEqual(os.listdir(os.path.dirname(path)), ["config.toml"])

    def test_concurrent_sets_keep_both(self):
        env = self.env()
        for round_ in range(4):
            with self.subTest(round=round_):
                url, key = f"http://127.0.0.1:{round_ + 1}", f"sk_round_{round_}"
                procs = [subprocess.Popen([support.BIN, "config", "set", *args], env=env, cwd=self.home,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                         for args in (["api-key", key], ["base-url", url], ["output", f"o{round_}"])]
                self.assertEqual([p.wait(timeout=60) for p in procs], [0, 0, 0])
                self.assertEqual(read_config(self.home), file_text(self.home, mode="api_key", api_key=key,
                                                                   base_url=url, default_output=f"o{round_}"))

    def test_stale_temporary_files_are_removed(self):
        path = write_config(self.home, file_text(self.home, mode="api_key", api_key="sk_old"))
        for name in (".config.toml.4242.tmp", ".config.toml.17.tmp"):
            with open(os.path.join(os.path.dirname(path), name), "w") as f:
                f.write('api_key = "sk_old"')
        r = self.run_tessaro("auth", "logout")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(os.listdir(os.path.dirname(path)), ["config.toml"])

    def test_without_home_uses_working_directory(self):
        for home in ("", None):
            with self.subTest(home=home):
                cwd = tempfile.mkdtemp(dir=self.home)
                r = self.run_tessaro("config", "set", "output", "json", env=self.env(HOME=home), cwd=cwd)
                self.assertEqual(r.status, 0, r.err)
                with open(os.path.join(cwd, ".tessaro", "config.toml")) as f:
                    self.assertEqual(f.read(), file_text(None, default_output="json"))

    def test_symlinked_file_stays_a_link(self):
        target = os.path.join(self.home, "dotfiles", "tessaro.toml")
        os.makedirs(os.path.dirname(target))
        open(target, "w").close()
        os.makedirs(os.path.join(self.home, ".tessaro"))
        os.symlink(target, config_file(self.home))
        r = self.run_tessaro("config", "set", "output", "csv")
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(os.path.islink(config_file(self.home)))
        with open(target) as f:
            self.assertEqual(f.read(), file_text(self.home, default_output="csv"))


class FailedSaveTest(Case):
    def test_read_only_directory(self):
        old = write_config(self.home, file_text(self.home, merchant_id="old"))
        os.chmod(os.path.dirname(old), 0o500)
        r = self.run_unprivileged("config", "set", "output", "csv")
        self.assertFails(r, f"failed to save config: open {old}: permission denied")
        self.assertEqual(read_config(self.home), file_text(self.home, merchant_id="old"))
        self.assertEqual(os.listdir(os.path.dirname(old)), ["config.toml"])

    def test_unwritable_home(self):
        os.chmod(self.home, 0o500)
        r = self.run_unprivileged("auth", "logout")
        self.assertFails(r, f"failed to save config: mkdir {self.home}/.tessaro: permission denied")
        self.assertEqual(r.out, "")

    def test_full_disk(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        mnt = tempfile.mkdtemp(dir=self.home)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", mnt])
        env = self.env(HOME=mnt)
        r = self.run_tessaro("config", "set", "output", "json", env=env)
        self.assertEqual(r.status, 0, r.err)
        path = os.path.join(mnt, ".tessaro", "config.toml")
        with open(path) as f:
            before = f.read()
        fd = os.open(os.path.join(mnt, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while True:
                os.write(fd, b"\0" * 512)
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
        finally:
            os.close(fd)
        r = self.run_tessaro("config", "set", "output", "csv", env=env)
        self.assertFails(r, f"failed to save config: write {path}: no space left on device")
        with open(path) as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["config.toml"])


class PlainHttpTest(Case):
    """A base URL of plain http to another host, stored before it was
    refused or written by hand, is used for requests without a credential
    only: none is sent where anyone on the way could read it."""

    def test_no_credential_in_clear_text(self):
        refusal = ('request failed: Get "http://api.example.test/customers": refusing to send credentials over '
                   "plain http to a host other than localhost; use an https base URL "
                   "(tessaro config set base-url https://...)")
        cases = [
            # stored values, extra environment, arguments, refused
            ("stored key", dict(mode="api_key", api_key="sk_stored_0123456789"), {}, [], True),
            ("key from the environment", {}, dict(TESSARO_API_KEY="sk_env_0123456789"), [], True),
            ("key on the command line", {}, {}, ["--api-key", "sk_flag_0123456789"], True),
            ("stored token", dict(mode="oauth", access_token="at_stored_0123456789"), {}, [], True),
            ("no credential", {}, {}, [], False),
        ]
        # The stub stands in as the proxy every request to the host goes through.
        with StubServer([Reply(200, "{}")]) as proxy:
            for name, stored, extra, args, refused in cases:
                with self.subTest(name):
                    write_config(self.home, file_text(self.home, base_url="http://api.example.test", **stored))
                    before = len(proxy.requests)
                    r = self.run_tessaro("api", "GET", "/customers", *args,
                                         env=self.env(http_proxy=proxy.url, **extra))
                    if refused:
                        self.assertFails(r, refusal)
                        self.assertEqual(len(proxy.requests), before)
                        continue
                    self.assertEqual(r.status, 0, r.err)
                    self.assertEqual(proxy.requests[before].target, "http://api.example.test/customers")


class ConfigListTest(Case):
    def test_secrets_are_masked(self):
        cases = [
            ("abcdefghijkl", "http://u:pw@127.0.0.1:1/v1", "...ijkl", "http://u:xxxxx@127.0.0.1:1/v1"),
            ("abcde", "https://user@h", "...e", "https://user@h"),
            ("abcd", "https://:p@h", "...", "https://:xxxxx@h"),
            ("tsr_live_0123456789abcdef", "https://h", "tsr_live...cdef", "https://h"),
        ]
        for key, url, shown_key, shown_url in cases:
            with self.subTest(key=key, url=url):
                write_config(self.home, file_text(self.home, mode="api_key", api_key=key, base_url=url))
                r = self.run_tessaro("config", "list")
                self.assertEqual((r.status, r.out), (0, f"Auth mode:      api_key\nAPI key:        {shown_key}\n"
                                                        f"Base URL:       {shown_url}\nDefault output: table\n"))
                r = self.run_tessaro("auth", "status")
                self.assertEqual((r.status, r.out), (0, f"Auth mode:  API Key\nAPI key:    {shown_key}\n"
                                                        f"Base URL:   {shown_url}\n"))

    def test_problems_warn_once_and_touch_one_key(self):
        path = config_file(self.home)
        cases = [
            ("wrong type", "[auth]\nmode = 1\napi_key = \"tsr_test_abc\"\n[settings]\nmerchant_id = \"m\"\n",
             f"config file {path}: ignoring auth.mode on line 2 (not a string)",
             "Auth mode:      \nAPI key:        ..._abc\nBase URL:       https://api.tessaro.io\n"
             "Default output: table\nMerchant ID:    m\n"),
            ("stored base URL with a query", "[settings]\nbase_url = \"http://h/?x=1\"\ndefault_output = \"csv\"\n",
             f"config file {path}: ignoring settings.base_url (a base URL has no query), using https://api.tessaro.io",
             "Auth mode:      \nBase URL:       https://api.tessaro.io\nDefault output: csv\n"),
        ]
        for name, text, warning, out in cases:
            with self.subTest(name):
                write_config(self.home, text)
                r = self.run_tessaro("config", "list")
                self.assertEqual((r.status, r.out, r.err_without_warnings()), (0, out, f"Warning: {warning}\n"))


    def test_no_file(self):
        r = self.run_tessaro("config", "list", env=self.env(TESSARO_API_KEY="sk_from_env"))
        self.assertEqual((r.status, r.out), (0, "Auth mode:      \n"
                                                "Base URL:       https://api.tessaro.io\n"
                                                "Default output: table\n"))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

    def test_every_line(self):
        write_config(self.home, file_text(self.home, mode="api_key", api_key="tsr_live_0123456789abcdef",
                                          access_token="tok", base_url="http://localhost:1",
                                          default_output="yaml", merchant_id="m_42"))
        r = self.run_tessaro("config", "list", "extra")
        self.assertEqual((r.status, r.out), (0, "Auth mode:      api_key\n"
                                                "API key:        tsr_live...cdef\n"
                                                "Base URL:       http://localhost:1\n"
                                                "Default output: yaml\n"
                                                "Merchant ID:    m_42\n"))

    def test_after_set(self):
        for args, line in [(["environment", "staging"], "Base URL:       https://api.staging.tessaro.io\n"),
                           (["api-key", ""], "Auth mode:      api_key\nBase URL:")]:
            with self.subTest(args=args):
                self.assertEqual(self.run_tessaro("config", "set", *args).status, 0)
                self.assertIn(line, self.run_tessaro("config", "list").out)

    def test_hostile_files_give_defaults(self):
        defaults = ("Auth mode:      \nBase URL:       https://api.tessaro.io\nDefault output: table\n")
        deep = "[" + "a." * 200000 + "b]\n"
        cases = {
            "binary garbage": bytes(range(256)) * 64,
            "ten megabytes": b"[settings]\nmerchant_id = \"" + b"x" * (10 << 20),
            "deep nesting": deep.encode(),
            "deep arrays": b"x = " + b"[" * 100000,
            "wrong type": b"[auth]\nmode = 1\n",
        }
        for name, content in cases.items():
            with self.subTest(name):
                write_config(self.home, content)
                r = self.run_tessaro("config", "list")
                self.assertEqual((r.status, r.out), (0, defaults), r.err)
        os.remove(config_file(self.home))
        os.mkdir(config_file(self.home))
        r = self.run_tessaro("config", "list")
        self.assertEqual((r.status, r.out), (0, defaults))

    def test_unreadable_file_gives_defaults(self):
        write_config(self.home, file_text(self.home, merchant_id="secret"), mode=0o000)
        os.chmod(os.path.dirname(config_file(self.home)), 0o700)
        r = self.run_unprivileged("config", "list")
        self.assertEqual((r.status, r.out), (0, "Auth mode:      \nBase URL:       https://api.tessaro.io\n"
                                                "Default output: table\n"))


if __name__ == "__main__":
    unittest.main()
