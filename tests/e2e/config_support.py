"""Helpers shared by the configuration, auth and terminal/webhook tests."""
import os
import subprocess

import support

GLOBAL_FLAGS = (
    "Global Flags:\n"
    "      --agent            Machine-readable mode: compact JSON, no color, errors as JSON to stderr\n"
    "      --api-key string   Override API key (or set TESSARO_API_KEY)\n"
    "      --json             Shorthand for --output json (pretty-printed)\n"
    "      --no-color         Disable color output\n"
    "  -o, --output string    Output format: table, json, yaml, csv (default \"table\")\n"
    "      --table            Shorthand for --output table\n"
)

NOBODY = 65534


def config_file(home):
    return os.path.join(home, ".tessaro", "config.toml")


def file_text(home, **values):
    """The configuration file as the program writes it, with the given values."""
    v = {
        "mode": "", "api_key": "", "access_token": "", "refresh_token": "", "expires_at": "",
        "client_id": "", "client_secret": "", "base_url": "https://api.tessaro.io",
        "default_output": "table", "merchant_id": "",
    }
    v.update(values)
    return (
        "[auth]\n"
        f"  mode = \"{v['mode']}\"\n"
        f"  api_key = \"{v['api_key']}\"\n"
        "  [auth.oauth]\n"
        f"    access_token = \"{v['access_token']}\"\n"
        f"    refresh_token = \"{v['refresh_token']}\"\n"
        f"    expires_at = \"{v['expires_at']}\"\n"
        f"    client_id = \"{v['client_id']}\"\n"
        f"    client_secret = \"{v['client_secret']}\"\n"
        "\n"
        "[settings]\n"
        f"  base_url = \"{v['base_url']}\"\n"
        f"  default_output = \"{v['default_output']}\"\n"
        f"  merchant_id = \"{v['merchant_id']}\"\n"
    )


def write_config(home, text, mode=0o600):
    os.makedirs(os.path.join(home, ".tessaro"), mode=0o700, exist_ok=True)
    path = config_file(home)
    with open(path, "wb") as f:
        f.write(text.encode() if isinstance(text, str) else text)
    os.chmod(path, mode)
    return path


def read_config(home):
    with open(config_file(home), "rb") as f:
        return f.read().decode("utf-8", "surrogateescape")


class Case(support.TessaroTestCase):
    """Adds checks of the frame's error output and a way to run unprivileged."""

    def assertFails(self, result, message):
        """Status 1, "Error: <message>" first on stderr, the message once more last."""
        self.assertEqual(result.status, 1, result.err)
        err = result.err_without_warnings()
        self.assertTrue(err.startswith("Error: " + message + "\n"), err)
        self.assertTrue(err.endswith("\n" + message + "\n"), err)

    def run_unprivileged(self, *args, stdin=b""):
        """Runs tessaro as an ordinary user, so that file permissions apply
        even when the tests run as root (HOME is handed to that user)."""
        preexec = None
        if os.geteuid() == 0:
            for root, dirs, files in os.walk(self.home):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    os.lchown(name, NOBODY, NOBODY)

            def preexec():
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        proc = subprocess.run([support.BIN, *args], input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.env(), cwd=self.home,
                              preexec_fn=preexec, timeout=60)
        return support.Result(proc)
