"""The command frame as users meet it: root help, version, unknown commands,
flag errors, the exclusive group, the help command, exit status."""
import unittest

from support import TessaroTestCase

LONG = (
    "The official Tessaro command-line interface.\n"
    "Manage customers, invoices, products, subscriptions, and more from your terminal.\n"
    "\n"
    "Install:\n"
    "  npm install -g @tessaro/cli-binary\n"
    "  brew install tessaro/tap/tessaro\n"
    "  curl -fsSL https://get.tessaro.io/install.sh | sh\n"
    "\n"
    "Authentication:\n"
    "  tessaro auth login        Interactive OAuth login\n"
    "  TESSARO_API_KEY=tsr_...   Environment variable\n"
    "\n"
    "Quick start:\n"
    "  tessaro customers list --limit 10\n"
    "  tessaro invoices get inv_xxxxxxxx --json\n"
    "  tessaro agent \"list all overdue invoices\"\n"
    "\n"
)

ROOT_FLAGS = (
    "Flags:\n"
    "      --agent            Machine-readable mode: compact JSON, no color, errors as JSON to stderr\n"
    "      --api-key string   Override API key (or set TESSARO_API_KEY)\n"
    "  -h, --help             help for tessaro\n"
    "      --json             Shorthand for --output json (pretty-printed)\n"
    "      --no-color         Disable color output\n"
    "  -o, --output string    Output format: table, json, yaml, csv (default \"table\")\n"
    "      --table            Shorthand for --output table\n"
    "  -v, --version          version for tessaro\n"
    "\n"
    "Use \"tessaro [command] --help\" for more information about a command.\n"
)


class FrameTest(TessaroTestCase):
    def root_usage(self):
        """The root's usage text, taken from its help (checked in test_root_help)."""
        res = self.run_tessaro("--help")
        self.assertTrue(res.out.startswith(LONG))
        return res.out[len(LONG):]

    def assert_fails(self, res, message, usage):
        """Error line, usage (or the hint), then the message once more; status 1."""
        self.assertEqual(res.status, 1)
        self.assertEqual(res.out, "")
        self.assertEqual(res.err_without_warnings(), "Error: " + message + "\n" + usage + message + "\n")

    def test_root_help(self):
        outputs = set()
        for args in ([], ["--help"], ["-h"], ["help"]):
            with self.subTest(args=args):
                res = self.run_tessaro(*args)
                self.assertEqual(res.status, 0)
                self.assertEqual(res.err_without_warnings(), "")
                outputs.add(res.out)
        self.assertEqual(len(outputs), 1)
        out = outputs.pop()
        self.assertTrue(out.startswith(LONG + "Usage:\n  tessaro [command]\n\nAvailable Commands:\n"), out)
        self.assertTrue(out.endswith("\n\n" + ROOT_FLAGS), out)
        listing = out[len(LONG + "Usage:\n  tessaro [command]\n\nAvailable Commands:\n"):-len(ROOT_FLAGS) - 2]
        lines = listing.split("\n")
        # help and completion come last; names are padded to one width, at least 11.
        self.assertEqual(lines[-2:], [
            "  help" + " " * (lines[-1].index(" Generate") - 6) + " Help about any command",
            lines[-1],
        ])
        self.assertTrue(lines[-1].startswith("  completion"))
        self.assertTrue(lines[-1].endswith(" Generate the autocompletion script for the specified shell"))
        columns = {len(line) - len(line[2 + len(line[2:].split(" ")[0]):].lstrip(" ")) for line in lines}
        self.assertEqual(len(columns), 1)
        self.assertGreaterEqual(columns.pop(), 2 + 11 + 1)

    def test_long_description_columns_line_up(self):
        lines = LONG.split("\n")
        self.assertEqual(lines[9].index("Interactive"), lines[10].index("Environment"))

    def test_version(self):
        for flag in ("--version", "-v"):
            with self.subTest(flag=flag):
                res = self.run_tessaro(flag)
                self.assertEqual((res.status, res.out), (0, "tessaro version 0.1.0\n"))
        # --version exists on the root only.
        usage = self.run_tessaro("completion", "bash", "--help").out.split("\n\n", 1)
        res = self.run_tessaro("completion", "--version")
        self.assertEqual(res.status, 1)
        self.assertTrue(res.err_without_warnings().startswith("Error: unknown flag: --version\nUsage:\n"))
        self.assertTrue(usage)

    def test_subcommand_has_no_version_flag(self):
        help_text = self.run_tessaro("auth", "--help").out
        usage = help_text[help_text.index("Usage:"):] + "\n"
        self.assert_fails(self.run_tessaro("auth", "--version"), "unknown flag: --version", usage)
        self.assert_fails(self.run_tessaro("auth", "-v"), "unknown shorthand flag: 'v' in -v", usage)
        # A group without an action shows its help for words it does not know.
        res = self.run_tessaro("auth", "nosuch")
        self.assertEqual((res.status, res.out), (0, help_text))

    def test_unknown_command(self):
        res = self.run_tessaro("nosuch")
        self.assertEqual(res.status, 1)
        self.assertEqual(res.out, "")
        self.assertEqual(
            res.err_without_warnings(),
            'Error: unknown command "nosuch" for "tessaro"\n'
            "Run 'tessaro --help' for usage.\n"
            'unknown command "nosuch" for "tessaro"\n',
        )

    def test_unknown_command_suggestions(self):
        for word, name in (("completoin", "completion"), ("COMPLETION", "completion"), ("comp", "completion"),
                           ("confg", "config"), ("term", "terminal"), ("Webhooks", "webhooks")):
            with self.subTest(word=word):
                res = self.run_tessaro(word)
                message = f'unknown command "{word}" for "tessaro"\n\nDid you mean this?\n\t{name}\n'
                self.assertEqual(res.status, 1)
                self.assertEqual(
                    res.err_without_warnings(),
                    "Error: " + message + "\nRun 'tessaro --help' for usage.\n" + message + "\n",
                )
        # help is never suggested, even when the word is close to it.
        res = self.run_tessaro("hepl")
        self.assertNotIn("Did you mean", res.err)

    def test_unknown_word_is_quoted(self):
        res = self.run_tessaro('say "hi"\n')
        self.assertIn('Error: unknown command "say \\"hi\\"\\n" for "tessaro"\n', res.err)

    def test_flag_errors(self):
        usage = self.root_usage() + "\n"
        cases = [
            (["--nope"], "unknown flag: --nope"),
            (["-x"], "unknown shorthand flag: 'x' in -x"),
            (["-vx"], "unknown shorthand flag: 'x' in -x"),
            (["--output"], "flag needs an argument: --output"),
            (["-o"], "flag needs an argument: 'o' in -o"),
            (["--json=yes"], 'invalid argument "yes" for "--json" flag: parsing "yes": invalid syntax'),
            (["---json"], "bad flag syntax: ---json"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_fails(self.run_tessaro(*args), message, usage)

    def test_exclusive_group(self):
        bash_usage = self.run_tessaro("completion", "bash", "--help").out.split("\n\n", 1)
        self.assertEqual(len(bash_usage), 2)
        # The usage after the long description starts at "Usage:".
        usage = bash_usage[1][bash_usage[1].index("Usage:"):] + "\n"
        for args, given in (
            (["--json", "--table"], "[json table]"),
            (["--agent", "--json=false"], "[agent json]"),
            (["--table", "--agent", "--json"], "[agent json table]"),
        ):
            with self.subTest(args=args):
                res = self.run_tessaro(*args, "completion", "bash")
                message = ("if any flags in the group [agent json table] are set none of the others can be; "
                           + given + " were all set")
                if "--agent" not in args:
                    self.assert_fails(res, message, usage)
                    continue
                # Agent mode reports the same error as one line of JSON.
                self.assertEqual((res.status, res.out), (1, ""))
                self.assertEqual(res.err_without_warnings(), '{"error":{"message":"' + message + '"}}\n')
        self.assertEqual(self.run_tessaro("--json", "--table=false", "--help").status, 0)

    def test_help_command(self):
        res = self.run_tessaro("help", "nosuch")
        self.assertEqual(res.status, 0)
        self.assertEqual(res.out, "")
        self.assertEqual(res.err_without_warnings(), "Unknown help topic [`nosuch`]\n" + self.root_usage())

        res = self.run_tessaro("help", "a`b", "c")
        self.assertEqual(res.err_without_warnings().split("\n")[0], 'Unknown help topic ["a`b" `c`]')

        res = self.run_tessaro("help", "completion", "fish")
        self.assertEqual(res.status, 0)
        self.assertEqual(res.out, self.run_tessaro("completion", "fish", "--help").out)
        self.assertTrue(res.out.startswith("Generate the autocompletion script for the fish shell.\n"))

        res = self.run_tessaro("help", "help")
        self.assertTrue(res.out.startswith(
            "Help provides help for any command in the application.\n"
            "Simply type tessaro help [path to command] for full details.\n\n"
            "Usage:\n  tessaro help [command] [flags]\n"))

    def test_completion_command_texts(self):
        res = self.run_tessaro("completion")
        self.assertEqual(res.status, 0)
        self.assertTrue(res.out.startswith(
            "Generate the autocompletion script for tessaro for the specified shell.\n"
            "See each sub-command's help for details on how to use the generated script.\n\n"
            "Usage:\n  tessaro completion [command]\n\n"
            "Available Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  zsh         Generate the autocompletion script for zsh\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  powershell  Generate the autocompletion script for powershell\n\n"
            "Flags:\n  -h, --help   help for completion\n\nGlobal Flags:\n"), res.out)
        res = self.run_tessaro("completion", "zsh", "extra")
        self.assertEqual(res.status, 1)
        self.assertTrue(res.err_without_warnings().startswith(
            'Error: unknown command "extra" for "tessaro completion zsh"\nUsage:\n  tessaro completion zsh [flags]\n'))
        res = self.run_tessaro("completion", "powershell", "--help")
        self.assertTrue(res.out.startswith("Generate the autocompletion script for powershell.\n"))
        self.assertIn("      --no-descriptions   disable completion descriptions\n", res.out)

    def test_odd_words_never_crash(self):
        long_word = "x" * 100000
        cases = [
            [""], ["-"], ["--"], ["---"], ["-="], ["--="], ["-o="], ["\udcff"], ["-\udcff"], ["--\udcff\udcfe"],
            [long_word], ["-" + long_word], ["--" + long_word], ["--output", long_word, "nosuch"],
            ["help", "\x01"], ["help", ""], ["\u00e9t\u00e9"], ["--", "nosuch"], ["completion", "--", "x"],
            ["__complete"], ["__complete", "\udcff"], ["__complete", "--output", ""], ["__complete_nodesc", "-"],
        ]
        for args in cases:
            with self.subTest(args=[a[:20] for a in args]):
                res = self.run_tessaro(*[a.encode("utf-8", "surrogateescape") for a in args])
                self.assertIn(res.status, (0, 1))
                self.assertNotIn("Sanitizer", res.err)
                self.assertNotIn("runtime error", res.err)


if __name__ == "__main__":
    unittest.main()
