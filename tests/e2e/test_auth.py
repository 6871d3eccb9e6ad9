"""`auth login`, `auth logout` and `auth status`."""
import datetime
import os
import pty
import re
import select
import signal
import stat
import subprocess
import termios
import textwrap
import time
import unittest

import support
from config_support import Case, config_file, file_text, read_config, write_config

PROMPT = "Enter your Tessaro API key: "


class APIKeyLoginTest(Case):
    def test_key_lines(self):
        cases = [
            (b"sk_test_abc\n", "sk_test_abc"),
            (b"sk_test_abc", "sk_test_abc"),
            (b" \t sk_test_abc \t\n", "sk_test_abc"),
            (b"sk_test_abc\r\n", "sk_test_abc"),
            ("\u3000k\u00e9y\u00a0\n".encode(), "k\u00e9y"),
        ]
        for stdin, key in cases:
            with self.subTest(stdin=stdin):
                r = self.run_tessaro("auth", "login", "--api-key", stdin=stdin)
                self.assertEqual((r.status, r.out), (0, PROMPT + "API key saved. You are now authenticated.\n"), r.err)
                self.assertEqual(read_config(self.home), file_text(self.home, mode="api_key", api_key=key))

    def test_bad_input_saves_nothing(self):
        cases = [(b"", "EOF"), (b"  \t", "EOF"), (b"\n", "unexpected newline"),
                 (b"  \r\nsk\n", "unexpected newline"), (b"sk one\n", "expected newline")]
        for stdin, cause in cases:
            with self.subTest(stdin=stdin):
                r = self.run_tessaro("auth", "login", "--api-key", stdin=stdin)
                self.assertEqual(r.out, PROMPT)
                self.assertFails(r, "failed to read API key: " + cause)
                self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))

    def test_closed_stdin(self):
        proc = subprocess.run([support.BIN, "auth", "login", "--api-key"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(), timeout=60)
        self.assertFails(support.Result(proc), "failed to read API key: EOF")

    def test_api_key_wins_over_no_browser_and_keeps_oauth_members(self):
        write_config(self.home, file_text(self.home, mode="oauth", access_token="tok", refresh_token="ref",
                                          expires_at="2030-01-01T00:00:00Z", client_id="cid",
                                          merchant_id="m"))
        r = self.run_tessaro("auth", "login", "--no-browser", "--api-key", stdin=b"sk_new\n")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(read_config(self.home), file_text(
            self.home, mode="api_key", api_key="sk_new", access_token="tok", refresh_token="ref",
            expires_at="2030-01-01T00:00:00Z", client_id="cid", merchant_id="m"))

    def test_failed_save(self):
        old = write_config(self.home, file_text(self.home, merchant_id="old"))
        os.chmod(os.path.dirname(old), 0o500)
        r = self.run_unprivileged("auth", "login", "--api-key", stdin=b"sk\n")
        self.assertEqual(r.out, PROMPT)
        self.assertFails(r, f"failed to save config: open {old}: permission denied")
        self.assertEqual(read_config(self.home), file_text(self.home, merchant_id="old"))


class TerminalPromptTest(Case):
    """The key typed at a terminal is not echoed, and the terminal is put back."""

    def start(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        # A process group of its own in this session: not orphaned, so that
        # a stop signal stops it.
        proc = subprocess.Popen([support.BIN, "auth", "login", "--api-key"], stdin=slave,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(),
                                preexec_fn=lambda: os.setpgid(0, 0))
        self.addCleanup(proc.kill)
        self.wait_for_echo(slave, False)
        return master, slave, proc

    def wait_for_echo(self, slave, on):
        """Waits (bounded) until the terminal's echo is on or off."""
        for _ in range(2000):
            if bool(termios.tcgetattr(slave)[3] & termios.ECHO) == on:
                return
            time.sleep(0.005)
        self.fail(f"echo never turned {'on' if on else 'off'}")

    def wait_for_state(self, pid, states):
        for _ in range(2000):
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] in states:
                    return
            time.sleep(0.005)
        self.fail(f"process never reached state {states}")

    def test_echo_stays_off_after_a_stop(self):
        # Ctrl+Z gives the terminal its echo back while stopped; fg (SIGCONT)
        # takes it away again, also after a stop the program cannot see.
        for stop in (signal.SIGTSTP, signal.SIGSTOP):
            with self.subTest(stop=stop):
                master, slave, proc = self.start()
                os.write(master, b"sk_first_")
                proc.send_signal(stop)
                self.wait_for_state(proc.pid, "Tt")
                if stop == signal.SIGTSTP:
                    self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
                else:  # as a shell would put its own settings back
                    attrs = termios.tcgetattr(slave)
                    attrs[3] |= termios.ECHO
                    termios.tcsetattr(slave, termios.TCSANOW, attrs)
                proc.send_signal(signal.SIGCONT)
                self.wait_for_echo(slave, False)
                os.write(master, b"half_secret\n")
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
                self.assertNotIn(b"secret", self.drain(master))
                self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
                self.assertIn('api_key = "sk_first_half_secret"', read_config(self.home))

    def drain(self, fd):
        data = b""
        while select.select([fd], [], [], 0.2)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        return data

    def test_key_is_not_echoed(self):
        master, slave, proc = self.start()
        os.write(master, b"sk_secret_key_123\n")
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(out.decode(), PROMPT + "\nAPI key saved. You are now authenticated.\n")
        self.assertNotIn(b"sk_secret", self.drain(master))
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
        self.assertIn('api_key = "sk_secret_key_123"', read_config(self.home))

    def test_signal_restores_echo(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                master, slave, proc = self.start()
                proc.send_signal(sig)
                proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, -sig)
                self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)
                self.assertFalse(os.path.exists(os.path.join(self.home, ".tessaro")))


class OAuthLoginTest(Case):
    def expiry(self, text):
        m = re.search(r'expires_at = "([^"]*)"', text)
        return m.group(1)

    def test_no_browser(self):
        write_config(self.home, file_text(self.home, mode="api_key", api_key="sk_kept", access_token="a",
                                          refresh_token="r", client_id="c", client_secret="s",
                                          base_url="http://localhost:8080/", merchant_id="m"))
        before = datetime.datetime.now(datetime.timezone.utc)
        r = self.run_tessaro("auth", "login", "--no-browser", "ignored-arg")
        after = datetime.datetime.now(datetime.timezone.utc)
        self.assertEqual((r.status, r.out), (0, "Open this URL in your browser:\n"
                                                "  http://localhost:8080//device\n"
                                                "\n"
                                                "Enter code: OPMU-JSMC\n"
                                                "Waiting for authentication...\n"
                                                "Authentication successful.\n"), r.err)
        text = read_config(self.home)
        expires = self.expiry(text)
        self.assertRegex(expires, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(text, file_text(self.home, mode="oauth", api_key="sk_kept", expires_at=expires,
                                         client_id="c", client_secret="s",
                                         base_url="http://localhost:8080/", merchant_id="m"))
        at = datetime.datetime.fromisoformat(expires.replace("Z", "+00:00"))
        hour = datetime.timedelta(hours=1)
        self.assertLessEqual(before.replace(microsecond=0) + hour, at)
        self.assertLessEqual(at, after + hour)

    def test_expiry_uses_local_zone(self):
        for tz, suffix in [("UTC", "Z"), ("UTC-2", "+02:00"), ("EST5", "-05:00"), ("<+0530>-5:30", "+05:30")]:
            with self.subTest(tz=tz):
                r = self.run_tessaro("auth", "login", "--no-browser", env=self.env(TZ=tz))
                self.assertEqual(r.status, 0, r.err)
                expires = self.expiry(read_config(self.home))
                self.assertRegex(expires, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d" + re.escape(suffix) + "$")

    def fake_opener(self):
        """A fake xdg-open that records its argument, streams and session, then lingers."""
        bindir = os.path.join(self.home, "bin")
        os.makedirs(bindir)
        self.record = os.path.join(self.home, "opened")
        script = os.path.join(bindir, "xdg-open")
        with open(script, "w") as f:
            f.write(textwrap.dedent(f"""\
                #!/bin/sh
                streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
                printf '%s\n' "$$" "$1" "$#" "$streams" > {self.record}.tmp
                mv {self.record}.tmp {self.record}
                exec sleep 30
                """))
        os.chmod(script, 0o755)
        return bindir

    def test_browser_is_started_and_left_alone(self):
        bindir = self.fake_opener()
        r = self.run_tessaro("auth", "login", "ignored", env=self.env(PATH=bindir + ":/usr/bin:/bin"))
        self.assertEqual((r.status, r.out), (0, "Opening browser to authenticate...\n"
                                                "If it doesn't open, visit: https://api.tessaro.io/device\n"
                                                "Enter code: OPMU-JSMC\n"
                                                "Waiting for authentication...\n"
                                                "Authentication successful.\n"), r.err)
        for _ in range(2000):
            if os.path.exists(self.record):
                break
            time.sleep(0.005)
        with open(self.record) as f:
            pid, url, argc, *streams = f.read().split("\n")[:6]
        pid = int(pid)
        self.addCleanup(lambda: os.kill(pid, signal.SIGKILL) if os.path.exists(f"/proc/{pid}") else None)
        self.assertEqual((url, argc, streams), ("https://api.tessaro.io/device", "1", ["/dev/null"] * 3))
        # Still running after tessaro ended: nobody waited for it, in its own session.
        self.assertTrue(os.path.exists(f"/proc/{pid}"))
        self.assertNotEqual(os.getsid(pid), os.getsid(0))

    def test_only_web_addresses_are_opened(self):
        bindir = self.fake_opener()
        for base in ("--help", "file:///etc/passwd#", "javascript:alert(1)//"):
            with self.subTest(base=base):
                # A stored base URL that is no web address is not used at all:
                # the warning names it, the default endpoint stands in.
                path = write_config(self.home, file_text(self.home, base_url=base))
                r = self.run_tessaro("auth", "login", env=self.env(PATH=bindir + ":/usr/bin:/bin"))
                self.assertEqual(r.status, 0, r.err)
                self.assertIn("If it doesn't open, visit: https://api.tessaro.io/device\n", r.out)
                self.assertNotIn(base, r.out)
                self.assertIn(f"Warning: config file {path}: ignoring settings.base_url (the scheme must be http or "
                              "https), using https://api.tessaro.io\n", r.err)
                for _ in range(2000):
                    if os.path.exists(self.record):
                        break
                    time.sleep(0.005)
                with open(self.record) as f:
                    pid, url = f.read().split("\n")[:2]
                os.kill(int(pid), signal.SIGKILL)
                os.remove(self.record)
                self.assertEqual(url, "https://api.tessaro.io/device")

    def test_missing_opener_is_ignored(self):
        empty = os.path.join(self.home, "empty")
        os.makedirs(empty)
        r = self.run_tessaro("auth", "login", env=self.env(PATH=empty))
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.endswith("Authentication successful.\n"))
        self.assertIn('mode = "oauth"', read_config(self.home))


class LogoutTest(Case):
    def test_clears_auth_keeps_settings(self):
        write_config(self.home, file_text(self.home, mode="oauth", api_key="k", access_token="a",
                                          refresh_token="r", expires_at="e", client_id="c", client_secret="s",
                                          base_url="http://x", default_output="csv", merchant_id="m"), mode=0o640)
        r = self.run_tessaro("auth", "logout", "extra")
        self.assertEqual((r.status, r.out), (0, "Logged out. Credentials cleared.\n"))
        self.assertEqual(read_config(self.home), file_text(self.home, base_url="http://x", default_output="csv",
                                                           merchant_id="m"))
        self.assertEqual(stat.S_IMODE(os.stat(config_file(self.home)).st_mode), 0o640)

    def test_fresh_home_gets_defaults(self):
        self.assertEqual(self.run_tessaro("auth", "logout").status, 0)
        self.assertEqual(read_config(self.home), file_text(self.home))


class StatusTest(Case):
    def test_stored_credentials(self):
        cases = [
            (dict(mode="api_key", api_key="abcdefghijklm"), "Auth mode:  API Key\nAPI key:    abcdefgh...jklm\n"),
            (dict(mode="api_key", api_key="abcdefghijkl"), "Auth mode:  API Key\nAPI key:    ...ijkl\n"),
            (dict(mode="api_key"), "Auth mode:  API Key\nAPI key:    \n"),
            (dict(mode="oauth", expires_at="2030-01-01T10:00:00+02:00"),
             "Auth mode:  OAuth\nExpires at: 2030-01-01T10:00:00+02:00\n"),
            (dict(mode="oauth"), "Auth mode:  OAuth\nExpires at: \n"),
        ]
        for values, lines in cases:
            with self.subTest(values=values):
                write_config(self.home, file_text(self.home, base_url="http://b", **values))
                r = self.run_tessaro("auth", "status", "extra")
                self.assertEqual((r.status, r.out), (0, lines + "Base URL:   http://b\n"))

    def test_not_authenticated(self):
        cases = [("no file", None, {}), ("other mode", "API_KEY", {}),
                 ("only the environment", None, {"TESSARO_API_KEY": "sk_env"})]
        for name, mode, env in cases:
            with self.subTest(name):
                if os.path.exists(config_file(self.home)):
                    os.remove(config_file(self.home))
                if mode is not None:
                    write_config(self.home, file_text(self.home, mode=mode, api_key="k"))
                r = self.run_tessaro("auth", "status", env=self.env(**env))
                self.assertEqual(r.status, 1)
                self.assertEqual(r.out, "Not authenticated. Run 'tessaro auth login' to get started.\n")
                self.assertEqual(r.err_without_warnings(), "")


class HelpTest(Case):
    def test_group_and_login_help(self):
        r = self.run_tessaro("auth")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.out.startswith(
            "Log in, log out, or check your current authentication status.\n\nUsage:\n  tessaro auth [command]\n"
            "\nAvailable Commands:\n"
            "  login       Authenticate with Tessaro\n"
            "  logout      Clear stored credentials\n"
            "  status      Show current authentication status\n"), r.out)
        r = self.run_tessaro("auth", "login", "--help")
        self.assertEqual(r.status, 0)
        self.assertIn("Examples:\n"
                      "  # Interactive OAuth login (opens browser)\n"
                      "  tessaro auth login\n\n"
                      "  # API key login (prompts for key)\n"
                      "  tessaro auth login --api-key\n\n"
                      "  # Headless OAuth login (prints URL)\n"
                      "  tessaro auth login --no-browser\n\n"
                      "Flags:\n"
                      "      --api-key      Log in with an API key instead of OAuth\n"
                      "  -h, --help         help for login\n"
                      "      --no-browser   Print the login URL instead of opening a browser\n\n"
                      "Global Flags:\n"
                      "      --agent           Machine-readable mode", r.out)


if __name__ == "__main__":
    unittest.main()
