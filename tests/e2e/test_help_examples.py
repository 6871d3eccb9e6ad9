"""The command lines the help texts show (the root's quick start and every
command's Examples) run against a recording server, so that an example
which stops working is caught. The examples are read from the built
program's help at test time: a new example is tested without being listed
here."""
import concurrent.futures
import os
import shlex
import unittest

from stub_server import Reply, StubServer
from support import TessaroTestCase

KEY = "tsr_test_examples_0123456789"

# Examples that cannot succeed today, each with the text its error must
# contain. When a feature lands and an example starts to work, this test
# fails until the entry is removed.
EXPECTED_FAILURES = {
    # There is no agent command yet.
    'tessaro agent "list all overdue invoices"': 'unknown command "agent" for "tessaro"',
    # The API has no terminal endpoints yet: the terminal commands check
    # their input, then say so.
    "tessaro terminal pair --serial PAX123456": "terminals cannot be reached with this API yet; nothing was sent",
    "tessaro terminal pay 50.00 --terminal PAX123456": "terminals cannot be reached with this API yet; nothing was sent",
}

# Examples whose outcome depends on commands being reworked right now; they
# are run (they must not hang) but their status is not checked yet.
# When the rework lands, move them out (or into EXPECTED_FAILURES).
UNSETTLED = set()


def skip_reason(argv):
    """Why an example is not run at all, or None."""
    if argv[1:3] == ["webhooks", "listen"]:
        return "listens for events until interrupted"
    if argv[1:3] == ["auth", "login"] and "--api-key" not in argv:
        return "the OAuth login waits for a browser and the user's approval"
    return None


def section(text, title):
    """The indented lines of the help section `title` ("Examples:")."""
    lines = text.splitlines()
    if title not in lines:
        return []
    out = []
    for line in lines[lines.index(title) + 1:]:
        if line and not line[0].isspace():
            break
        out.append(line)
    return out


def command_lines(lines):
    """The command lines of an example section: comments dropped, lines
    continued with a backslash joined."""
    out, current = [], ""
    for line in lines:
        stripped = line.strip()
        if not current and (not stripped or stripped.startswith("#")):
            continue
        if stripped.endswith("\\"):
            current += stripped[:-1].strip() + " "
            continue
        current += stripped
        if current.startswith("tessaro "):
            out.append(current)
        current = ""
    return out


def subcommands(text):
    """The names listed under "Available Commands:"."""
    return [line.split()[0] for line in section(text, "Available Commands:") if line.strip()]


class HelpExamplesTest(TessaroTestCase):
    def help(self, path):
        result = self.run_tessaro(*path, "--help")
        self.assertEqual(result.status, 0, (path, result.err))
        return result.out

    def examples(self):
        """(example line, command path it was shown on) for the whole tree,
        read one level of the tree at a time, the help of a level's
        commands asked for side by side."""
        root = self.help([])
        found = [(line, "tessaro") for line in command_lines(section(root, "Quick start:"))]
        level = [[name] for name in subcommands(root) if name not in ("help", "completion")]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            while level:
                texts = list(pool.map(self.help, level))
                next_level = []
                for path, text in zip(level, texts):
                    shown_on = " ".join(["tessaro", *path])
                    found += [(line, shown_on) for line in command_lines(section(text, "Examples:"))]
                    next_level += [path + [name] for name in subcommands(text)]
                level = next_level
        return found

    def write_config(self, base_url):
        os.makedirs(os.path.join(self.home, ".tessaro"), exist_ok=True)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write(f'[auth]\nmode = "api_key"\napi_key = "{KEY}"\n\n[settings]\nbase_url = "{base_url}"\n')

    def test_examples_run(self):
        examples = self.examples()
        lines = [line for line, _ in examples]
        # The extraction itself must keep working: the quick start and the
        # raw request examples are always there.
        self.assertIn("tessaro customers list --limit 10", lines)
        self.assertTrue(any(line.startswith("tessaro api GET ") for line in lines), lines)
        for listed in list(EXPECTED_FAILURES) + list(UNSETTLED):
            self.assertIn(listed, lines, "listed example no longer shown")

        with StubServer([Reply(200, '[{"id":"obj_1","amount":5000}]')]) as stub:
            for line, shown_on in examples:
                argv = shlex.split(line)
                with self.subTest(example=line, shown_on=shown_on):
                    reason = skip_reason(argv)
                    if reason:
                        self.skipTest(reason)
                    self.write_config(stub.url)
                    result = self.run_tessaro(*argv[1:], stdin=b"tsr_test_typed_key\n", timeout=30)
                    if line in UNSETTLED:
                        self.assertIn(result.status, (0, 1), result.err)
                        continue
                    if line in EXPECTED_FAILURES:
                        self.assertNotEqual(result.status, 0, "works now: remove it from EXPECTED_FAILURES")
                        self.assertIn(EXPECTED_FAILURES[line], result.err)
                        continue
                    self.assertEqual(result.status, 0, result.err_without_warnings())


if __name__ == "__main__":
    unittest.main()
