"""Manual pages: the program writes one page per listed command from its
own tree; every page passes mandoc's checks, renders with man, and lists the
flags `--help` lists."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from support import BIN, TessaroTestCase

FLAG_IN_HELP = re.compile(r"^\s+(?:-\w, )?--([\w.-]+)")
FLAG_IN_PAGE = re.compile(r"^(?:\\fB\\-\w\\fR, )?\\fB\\-\\-([\w.\\-]+)\\fR")


def help_flags(text):
    """The flag names of the Flags: and Global Flags: sections, in order."""
    names, listing = [], False
    for line in text.splitlines():
        if line in ("Flags:", "Global Flags:"):
            listing = True
        elif not line.startswith(" "):
            listing = False
        elif listing and (m := FLAG_IN_HELP.match(line)):
            names.append(m.group(1))
    return names


def page_flags(source):
    lines = source.splitlines()
    return [m.group(1).replace("\\-", "-") for prev, line in zip(lines, lines[1:])
            if prev == ".TP" and (m := FLAG_IN_PAGE.match(line))]


def page_command(source):
    """The command path, in bold on the first line of the synopsis."""
    synopsis = source.split(".SH SYNOPSIS\n", 1)[1]
    return re.match(r"\\fB(.*?)\\fR", synopsis).group(1).replace("\\-", "-").split(" ")


@unittest.skipUnless(shutil.which("mandoc") and shutil.which("man"), "needs mandoc and man")
class ManualTest(TessaroTestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tessaro-man-")
        res = subprocess.run([BIN, "__man", cls.dir, "2026-01-02"], capture_output=True, text=True,
                             env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cls.dir}, timeout=120)
        cls.written = (res.returncode, res.stdout, "".join(line for line in res.stderr.splitlines(True)
                                                           if " WARN " not in line))
        cls.pages = sorted(os.listdir(cls.dir))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def read(self, name):
        with open(os.path.join(self.dir, name), encoding="utf-8") as f:
            return f.read()

    def test_one_page_per_listed_command(self):
        self.assertEqual(self.written, (0, "", ""))
        for name in ("tessaro.1", "tessaro-customers.1", "tessaro-customers-list.1", "tessaro-config-set.1",
                     "tessaro-completion-fish.1", "tessaro-webhooks-listen.1"):
            self.assertIn(name, self.pages)
        # Neither the help command nor hidden ones get a page.
        self.assertEqual([p for p in self.pages if "help" in p or "__" in p], [])
        root = self.read("tessaro.1")
        self.assertTrue(root.startswith('.TH "TESSARO" 1 "2026-01-02" "tessaro 0.1.0" "Tessaro Manual"\n'))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT", "FILES",
                        "EXIT STATUS"):
            self.assertIn(f"\n.SH {section}\n", root)
        for variable in ("TESSARO_API_KEY", "TESSARO_OPENAPI", "TESSARO_TIMEOUT", "TESSARO_DEBUG", "HTTPS_PROXY"):
            self.assertIn(f"\\fB{variable}", root)
        listed = self.read("tessaro-invoices-list.1")
        self.assertIn("Values: draft, open, paid, void, uncollectible.", listed)
        self.assertIn("\n.SH SEE ALSO\n\\fBtessaro\\fR(1),\n\\fBtessaro\\-invoices\\fR(1)\n", listed)

    def test_pages_pass_mandoc_and_render(self):
        for name in self.pages:
            with self.subTest(page=name):
                path = os.path.join(self.dir, name)
                lint = subprocess.run(["mandoc", "-Tlint", "-W", "warning", path], capture_output=True, text=True)
                self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", ""))
        shown = subprocess.run(["man", "--warnings", "-l", os.path.join(self.dir, "tessaro-config-set.1")],
                               capture_output=True, text=True, env=self.env(MANWIDTH="80", MAN_KEEP_FORMATTING=None))
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        self.assertIn("tessaro config set [key] [value] [flags]", shown.stdout)
        self.assertIn("tessaro config set api-key tsr_live_", shown.stdout)

    def test_flags_match_help(self):
        def check(name):
            source = self.read(name)
            words = page_command(source)
            return name, words, page_flags(source), self.run_tessaro(*words[1:], "--help")

        # One program per page: run a few at once.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for name, words, flags, res in pool.map(check, self.pages):
                with self.subTest(page=name, command=words):
                    self.assertEqual(res.status, 0)
                    self.assertEqual(flags, help_flags(res.out))


if __name__ == "__main__":
    unittest.main()
