"""Manual pages: the program writes one page per listed command from its
own tree; every page passes mandoc's checks, renders with man, and lists the
flags `--help` lists."""
import concurrent.futures
import json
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
    """The flag names of the Flags: and of the Global Flags: section, in order."""
    sections, listing = {"Flags:": [], "Global Flags:": []}, None
    for line in text.splitlines():
        if line in sections:
            listing = sections[line]
        elif not line.startswith(" "):
            listing = None
        elif listing is not None and (m := FLAG_IN_HELP.match(line)):
            listing.append(m.group(1))
    return sections["Flags:"], sections["Global Flags:"]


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
                    local, inherited = help_flags(res.out)
                    # A command that takes a body lists its hidden -d/--data
                    # too, among its own flags in name order.
                    if "\n.SH REQUEST BODY\n" in self.read(name):
                        local = sorted(local + ["data"])
                    self.assertEqual(flags, local + inherited)

    def test_name_line_describes_the_command(self):
        # The NAME line gives the command's description (an operation's from
        # the API description), not the title its help starts with; a
        # command with only a title has it there and no DESCRIPTION.
        cases = [
            ("tessaro.1", "The official Tessaro command-line interface. Manage customers, invoices, products, "
                          "subscriptions, and more from your terminal.", True),
            ("tessaro-customers-list.1", "Returns the customers of the account, newest first.", True),
            ("tessaro-customers.1", "Operations on customers", False),
        ]
        with open(API_JSON, encoding="utf-8") as f:
            description = json.load(f)
        for op in operations(description):
            if op.get("description"):
                cases.append((page_name(op), op["description"].split("\n\n")[0].replace("\n", " "), True))
        for name, text, described in cases:
            with self.subTest(page=name):
                source = self.read(name)
                self.assertEqual(section(source, "NAME"), name[:-2] + " - " + text + "\n")
                self.assertEqual("\n.SH DESCRIPTION\n" in source, described)

    def test_body_fields_and_example_from_the_schema(self):
        with open(API_JSON, encoding="utf-8") as f:
            description = json.load(f)
        schemas = description["components"]["schemas"]
        with_body = [op for op in operations(description) if "requestBody" in op]
        self.assertEqual(len(with_body), 35)
        for op in with_body:
            name = page_name(op)
            with self.subTest(page=name):
                source = self.read(name)
                self.assertIn("data", page_flags(source))
                body = section(self.read(name), "REQUEST BODY")
                self.assertIn("given with --vandra-data or -d/--data", body)
                schema = op["requestBody"]["content"]["application/json"]["schema"]
                while "$ref" in schema:
                    schema = schemas[schema["$ref"].rsplit("/", 1)[1]]
                properties = schema.get("properties", {})
                entries = dict(re.findall(r"^\.TP\n(.+)\n(.+)$", body.split("Its fields:", 1)[-1], re.M))
                top = {field: text for field, text in entries.items() if "." not in field and "[" not in field}
                self.assertEqual(list(top), list(properties))
                for field, prop in properties.items():
                    text = top[field]
                    required = field in schema.get("required", [])
                    self.assertRegex(text, r"^[a-z ()-]+, %s\." % ("required" if required else "optional"))
                    kind = prop.get("type", "")
                    self.assertTrue(text.startswith(kind[0] if isinstance(kind, list) else kind), text)
                    if prop.get("description"):
                        self.assertIn(prop["description"], text)
                    if "enum" in prop:
                        self.assertIn("Values: " + ", ".join("null" if v is None else str(v) for v in prop["enum"]) + ".", text)
                # The example is the JSON object of every field, the
                # required ones among them.
                example = json.loads(re.search(r"^\.nf\n(.*?)^\.fi$", body, re.M | re.S).group(1))
                self.assertEqual(list(example), list(properties))

    @unittest.skipUnless(shutil.which("mandb") and shutil.which("apropos"), "needs mandb and apropos")
    def test_characters_outside_ascii_in_man_and_apropos(self):
        # The example of `api` holds an em dash; a description of our own
        # puts characters outside ASCII on an operation's NAME line, which
        # `man -k` shows from mandb's index.
        shown = subprocess.run(["man", "-l", os.path.join(self.dir, "tessaro-api.1")], capture_output=True,
                               text=True, env=self.env(MANWIDTH="100", LANG="C.UTF-8"))
        self.assertIn("# Agent mode \u2014 raw JSON passthrough", shown.stdout)
        work = tempfile.mkdtemp(prefix="tessaro-mandb-")
        self.addCleanup(shutil.rmtree, work, True)
        document = os.path.join(work, "api.json")
        with open(document, "w", encoding="utf-8") as f:
            json.dump({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": {"/notes": {"get": {
                "operationId": "notes_list", "x-cli-group": "notes", "x-cli-name": "list", "summary": "List notes",
                "description": "Lists the notes \u2014 caf\u00e9 receipts, \u00bd price."}}}}, f)
        os.makedirs(os.path.join(work, "man", "man1"))
        res = self.run_tessaro("__man", os.path.join(work, "man", "man1"), "2026-01-02",
                               env=self.env(TESSARO_OPENAPI=document))
        self.assertEqual(res.status, 0, res.err)
        subprocess.run(["mandb", "-q", "-u", os.path.join(work, "man")], check=True, capture_output=True,
                       env=self.env(MANPATH=os.path.join(work, "man")))
        found = subprocess.run(["man", "-k", "notes"], capture_output=True, text=True,
                               env=self.env(MANPATH=os.path.join(work, "man"), LANG="C.UTF-8"))
        self.assertIn("Lists the notes \u2014 caf\u00e9 receipts, \u00bd price.", found.stdout)
        self.assertNotIn("[u", found.stdout)


API_JSON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "cmd", "api.json")


def operations(description):
    return [op for item in description["paths"].values() for op in item.values()
            if isinstance(op, dict) and "operationId" in op]


def page_name(op):
    return "tessaro-%s-%s.1" % (op["x-cli-group"], op["x-cli-name"])


def section(source, title):
    """The text of a section of a page, without roff's escapes and font changes."""
    text = source.split("\n.SH %s\n" % title, 1)[1].split("\n.SH ", 1)[0] + "\n"
    for escape, plain in (("\\fB", ""), ("\\fR", ""), ("\\fI", ""), ("\\-", "-"), ("\\(dq", '"'),
                          ("\\&", ""), ("\\e", "\\")):
        text = text.replace(escape, plain)
    return text


if __name__ == "__main__":
    unittest.main()
