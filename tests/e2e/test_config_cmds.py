"""`config set` and `config list`, and the configuration file they leave."""
import errno
import os
import stat
import subprocess
import tempfile
import unittest

from config_support import Case, config_file, file_text, read_config, write_config, GLOBAL_FLAGS


class ConfigSetTest(Case):
    def test_fresh_home_gets_the_exact_file(self):
        r = self.run_tessaro("config", "set", "output", "json")
        self.assertEqual((r.status, r.out), (0, "Set output = json\n"))
        self.assertEqual(read_config(self.home), file_text(self.home, default_output="json"))
        self.assertEqual(stat.S_IMODE(os.stat(config_file(self.home)).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.home, ".tessaro")).st_mode), 0o700)

    def test_keys(self):
        long_key = "sk_live_0123456789abcdef"
        cases = [
            (["api-key", long_key], "Set api-key = sk_live_...cdef\n",
             dict(mode="api_key", api_key=long_key)),
            (["api-key", "sk_123456789"], "Set api-key = sk_123456789\n",
             dict(mode="api_key", api_key="sk_123456789")),
            (["api-key", ""], "Set api-key = \n", dict(mode="api_key")),
            (["base-url", "http://127.0.0.1:9/x/"], "Set base-url = http://127.0.0.1:9/x/\n",
             dict(base_url="http://127.0.0.1:9/x/")),
            (["base-url", ""], "Set base-url = \n", dict(base_url="")),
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
        ]
        cases.append(([b"base-url", b"http://\xff"],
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
        self.assertEqual(stat.S_IMODE(os.stat(config_file(self.home)).st_mode), 0o644)

    def test_broken_file_is_replaced_by_defaults_and_the_change(self):
        write_config(self.home, "[settings]\nmerchant_id = \"m\"\n[auth\n")
        r = self.run_tessaro("config", "set", "output", "csv")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read_config(self.home), file_text(self.home, default_output="csv"))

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


class ConfigListTest(Case):
    def test_no_file(self):
        r = self.run_tessaro("config", "list", env=self.env(TESSARO_API_KEY="sk_from_env"))
        self.assertEqual((r.status, r.out), (0, "Auth mode:      \n"
                                                "Base URL:       https://api.tessaro.io\n"
                                                "Default output: table\n"))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

    def test_every_line(self):
        write_config(self.home, file_text(self.home, mode="api_key", api_key="sk_live_0123456789abcdef",
                                          access_token="tok", base_url="http://localhost:1",
                                          default_output="yaml", merchant_id="m_42"))
        r = self.run_tessaro("config", "list", "extra")
        self.assertEqual((r.status, r.out), (0, "Auth mode:      api_key\n"
                                                "API key:        sk_live_...cdef\n"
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
