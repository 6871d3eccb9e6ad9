"""The demo API (scripts/demo-api) that ./demo starts: it pages in the three
styles, answers 404 with the API's error body, keeps what is created,
changed and deleted, and makes events that `webhooks listen` forwards. Every
command of the README's "Common tasks" runs against it as written, and
./demo runs its tour against it and, on a terminal, leaves it up for another
shell."""
import json
import os
import pty
import re
import shlex
import signal
import subprocess
import sys
import time
import unittest
import urllib.request

import support
from config_support import file_text, write_config
from stub_server import Reply, StubServer, free_port
from test_readme import README, blocks

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO_API = os.path.join(ROOT, "scripts", "demo-api")
API_JSON = os.path.join(ROOT, "src", "cmd", "api.json")
KEY = "tsr_test_demo_api_3Jq8"


class DemoAPI:
    """`scripts/demo-api --port 0` until stop(); url is where it listens."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, DEMO_API, "--port", "0"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            self.proc.kill()
            raise RuntimeError("the demo API did not start: " + line + self.proc.stderr.read())
        self.url = line.split()[-1]

    def get(self, path):
        """(status, headers, decoded body) of GET path."""
        request = urllib.request.Request(self.url + path, headers={"X-Api-Key": KEY})
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                return r.status, r.headers, json.load(r)
        except urllib.error.HTTPError as e:
            with e:
                return e.code, e.headers, json.load(e)

    def stop(self):
        self.proc.terminate()
        self.proc.communicate(timeout=30)


def schema_errors(value, schema, schemas, where="$"):
    """Where `value` breaks `schema` (types, required members, allowed and
    constant values), the description's references followed."""
    if "$ref" in schema:
        schema = schemas[schema["$ref"].rsplit("/", 1)[1]]
    kinds = schema.get("type", [])
    kinds = kinds if isinstance(kinds, list) else [kinds]
    python = {"string": str, "integer": int, "number": (int, float), "boolean": bool, "object": dict,
              "array": list, "null": type(None)}
    if kinds and not any(isinstance(value, python[k]) and not (k in ("integer", "number") and
                                                                isinstance(value, bool)) for k in kinds):
        return [f"{where}: {value!r} is not {kinds}"]
    if "enum" in schema and value not in schema["enum"]:
        return [f"{where}: {value!r} not in {schema['enum']}"]
    if "const" in schema and value != schema["const"]:
        return [f"{where}: {value!r} is not {schema['const']!r}"]
    errors = []
    if isinstance(value, dict):
        errors += [f"{where}: no {name}" for name in schema.get("required", []) if name not in value]
        for name, item in value.items():
            if name in schema.get("properties", {}):
                errors += schema_errors(item, schema["properties"][name], schemas, f"{where}.{name}")
    if isinstance(value, list) and "items" in schema:
        for i, item in enumerate(value):
            errors += schema_errors(item, schema["items"], schemas, f"{where}[{i}]")
    return errors


class DemoAPITest(support.TessaroTestCase):
    @classmethod
    def setUpClass(cls):
        cls.api = DemoAPI()
        with open(API_JSON, encoding="utf-8") as f:
            cls.description = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.api.stop()

    def setUp(self):
        super().setUp()
        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY, base_url=self.api.url))

    def tessaro(self, *args, **kwargs):
        return self.run_tessaro(*args, env=self.env(TESSARO_NO_WARNINGS="1"), **kwargs)

    def test_seeded_records_follow_the_schemas(self):
        schemas = self.description["components"]["schemas"]
        for path, schema, at_least in (("/customers", "Customer", 30), ("/invoices", "Invoice", 30),
                                       ("/products", "Product", 10), ("/prices", "Price", 20)):
            with self.subTest(path=path):
                status, headers, records = self.api.get(path + "?limit=100")
                self.assertEqual(status, 200)
                self.assertGreaterEqual(len(records), at_least)
                self.assertEqual(headers["X-Total-Count"], str(len(records)))
                self.assertEqual(headers["X-Has-More"], "false")
                items = {"$ref": "#/components/schemas/" + schema}
                self.assertEqual(schema_errors(records, {"type": "array", "items": items}, schemas), [])
                self.assertEqual(len({r["id"] for r in records}), len(records))

    def test_paging_in_the_three_styles(self):
        # customers page by offset, products by page number, prices by cursor:
        # --paginate with small pages gets every record once, in order.
        for group, path in (("customers", "/customers"), ("products", "/products"), ("prices", "/prices")):
            with self.subTest(group=group):
                everything = self.api.get(path + "?limit=100")[2]
                result = self.tessaro(group, "list", "--paginate", "--limit", "7", "-q", ".[].id")
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(result.out.split(), [r["id"] for r in everything])
                first = self.api.get(path + "?limit=7")
                self.assertEqual((first[1]["X-Total-Count"], first[1]["X-Has-More"]), (str(len(everything)), "true"))
        # The cursor the other way: the records just before a given one.
        prices = self.api.get("/prices?limit=100")[2]
        before = self.api.get("/prices?limit=3&ending_before=" + prices[5]["id"])
        self.assertEqual([p["id"] for p in before[2]], [p["id"] for p in prices[2:5]])
        self.assertEqual(before[1]["X-Has-More"], "true")
        # A limit the description does not allow is the API's 400.
        status, _, body = self.api.get("/customers?limit=500")
        self.assertEqual((status, body["error"]["code"]), (400, "invalid_request"))

    def test_unknown_id_is_a_404_with_the_error_body(self):
        result = self.tessaro("customers", "get", "cus_0000dead", "--agent")
        self.assertEqual(result.status, 1)
        body = json.loads(result.out)
        self.assertEqual(sorted(body["error"]), ["code", "message", "request_id"])
        self.assertEqual(body["error"]["code"], "not_found")
        self.assertEqual(body["error"]["message"], "No such customer: cus_0000dead")
        self.assertRegex(body["error"]["request_id"], r"^req_[0-9a-f]{8}$")
        self.assertEqual(json.loads(result.err)["error"]["status"], 404)

    def test_create_update_delete_change_what_later_requests_see(self):
        created = self.tessaro("customers", "create", "-d", '{"name": "Mary Somerville", "currency": "eur"}',
                               "-q", ".id")
        self.assertEqual(created.status, 0, created.err)
        new_id = created.out.strip()
        self.assertRegex(new_id, r"^cus_[0-9a-f]{8}$")
        got = self.tessaro("customers", "get", new_id, "--agent")
        self.assertEqual((got.status, json.loads(got.out)["name"]), (0, "Mary Somerville"))
        listed = self.tessaro("customers", "list", "--limit", "1", "-q", ".[0].id")
        self.assertEqual(listed.out.strip(), new_id)  # newest first

        updated = self.tessaro("customers", "update", new_id, "-d", '{"email": "mary@example.com"}', "--agent")
        self.assertEqual(updated.status, 0, updated.err)
        self.assertEqual(json.loads(self.tessaro("customers", "get", new_id, "--agent").out)["email"],
                         "mary@example.com")

        # A body that breaks the schema changes nothing.
        bad = self.tessaro("invoices", "create", "-d", '{"memo": "no customer"}', "--agent")
        self.assertEqual((bad.status, json.loads(bad.out)["error"]["code"]), (1, "validation_error"))

        endpoint = self.tessaro("webhook-endpoints", "create", "-d",
                                '{"url": "https://example.com/hook", "enabled_events": ["*"]}', "-q", ".id")
        endpoint_id = endpoint.out.strip()
        self.assertEqual(self.tessaro("webhook-endpoints", "get", endpoint_id, "--agent").status, 0)
        deleted = self.tessaro("webhook-endpoints", "delete", endpoint_id, "--agent")
        self.assertEqual((deleted.status, json.loads(deleted.out)["deleted"]), (0, True))
        self.assertEqual(self.tessaro("webhook-endpoints", "get", endpoint_id, "--agent").status, 1)

        events = self.tessaro("events", "list", "--limit", "100", "-q", '.[] | [.type, .data.id] | @tsv')
        self.assertIn(f"customer.created\t{new_id}", events.out.splitlines())
        self.assertIn(f"customer.updated\t{new_id}", events.out.splitlines())
        self.assertIn(f"webhook_endpoint.deleted\t{endpoint_id}", events.out.splitlines())

    def test_webhooks_listen_forwards_new_events(self):
        with StubServer([Reply(200, "ok")]) as receiver:
            proc = subprocess.Popen(
                [support.BIN, "webhooks", "listen", "--forward-to", receiver.url + "/hook", "--events",
                 "customer.created"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env=self.env(TESSARO_NO_WARNINGS="1", TESSARO_WEBHOOKS_POLL_MS="50"), cwd=self.home)
            try:
                lines = []
                while not (lines and lines[-1].startswith("Ready!")):
                    line = proc.stdout.readline()
                    self.assertNotEqual(line, "", proc.stderr.read() if proc.poll() is not None else "")
                    lines.append(line)
                created = self.tessaro("customers", "create", "-d", '{"name": "Emmy Noether"}', "-q", ".id")
                line = proc.stdout.readline()
                self.assertIn(" --> customer.created ", line)
                self.assertIn(" <-- 200 POST " + receiver.url + "/hook", line)
            finally:
                proc.send_signal(signal.SIGINT)
                proc.communicate(timeout=30)
            forwarded = [json.loads(r.body) for r in receiver.requests if r.method == "POST"]
            self.assertEqual([(e["type"], e["data"]["id"]) for e in forwarded],
                             [("customer.created", created.out.strip())])


def common_tasks():
    """The README's "Common tasks": [(section title, command, expected output lines)]."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Common tasks\n", 1)[1].split("\n## ", 1)[0]
    tasks = []
    for part in section.split("\n### ")[1:]:
        title = part.split("\n", 1)[0]
        for _, examples in blocks(part):
            tasks += [(title, command, want) for command, want in examples]
    return tasks


class CommonTasksTest(support.TessaroTestCase):
    @classmethod
    def setUpClass(cls):
        cls.api = DemoAPI()

    @classmethod
    def tearDownClass(cls):
        cls.api.stop()

    def test_every_common_task_runs_against_the_demo_api(self):
        # As a reader would type them, one after the other, in one HOME
        # configured for the demo API (as ./demo leaves it) with the file
        # the examples read. A command succeeds unless the README shows it
        # failing, and then fails the same way.
        write_config(self.home, file_text(self.home, mode="api_key", api_key=KEY, base_url=self.api.url))
        with open(os.path.join(self.home, "customer.json"), "w", encoding="utf-8") as f:
            f.write('{\n  "name": "Katherine Johnson",\n  "email": "katherine@example.com",\n  "currency": "usd"\n}\n')
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(support.BIN), os.path.join(bin_dir, "tessaro"))
        env = self.env(PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                       TESSARO_WEBHOOKS_POLL_MS="50")
        tasks = common_tasks()
        self.assertGreaterEqual(len({title for title, _, _ in tasks}), 6)
        for title, command, want in tasks:
            with self.subTest(task=title, command=command):
                if command.startswith("tessaro webhooks listen"):
                    self.check_listener(command, want, env)
                    continue
                proc = subprocess.run(["bash", "-c", command], capture_output=True, text=True, env=env,
                                      cwd=self.home, timeout=120)
                err = "".join(l for l in proc.stderr.splitlines(True) if " WARN " not in l)
                errors_shown = {l for l in want if l.startswith("Error:")}
                self.assertEqual({l for l in err.splitlines() if l.startswith("Error:")}, errors_shown, err)
                self.assertEqual(proc.returncode, 1 if errors_shown else 0, err)
                for line in want:
                    if re.fullmatch(r"exit status \d+", line):
                        self.assertIn(line, proc.stdout.splitlines())
                if "--paginate" in command:
                    self.assertNotIn("repeats", err)

    def check_listener(self, command, want, env):
        """The listener starts as the README shows, then stops at Ctrl+C."""
        proc = subprocess.Popen(["bash", "-c", "exec " + command], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=env, cwd=self.home)
        try:
            got = [proc.stdout.readline().rstrip("\n") for _ in want]
        finally:
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=30)
        self.assertEqual(got, want)


class DemoScriptTest(support.TessaroTestCase):
    """./demo itself, with the built binary (TESSARO_DEMO_BIN) so that it
    neither sets up nor builds."""

    def demo_env(self, port):
        return self.env(TESSARO_DEMO_BIN=os.path.abspath(support.BIN), TESSARO_DEMO_PORT=str(port),
                        TMPDIR=self.home)

    def test_tour_only(self):
        port = free_port()
        proc = subprocess.run([os.path.join(ROOT, "demo"), "--tour-only"], capture_output=True, text=True,
                              env=self.demo_env(port), timeout=300, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertNotIn(" WARN ", proc.stderr)
        commands = re.findall(r"^\$ tessaro (.*)$", proc.stdout, re.M)
        self.assertGreaterEqual(len(commands), 8)
        # Only the two commands that show an error answer fail.
        self.assertEqual(proc.stdout.count("(exit status 1)"), 2, proc.stdout)
        self.assertIn("Error: HTTP 404", proc.stderr)
        self.assertIn("Error: HTTP 422", proc.stderr)
        # The API is gone, and so is the demo's HOME.
        self.assertEqual([name for name in os.listdir(self.home) if name.startswith("tessaro-demo.")], [])
        with self.assertRaises(OSError):
            urllib.request.urlopen(f"http://127.0.0.1:{port}/customers", timeout=5)

    def test_on_a_terminal_the_api_stays_for_another_shell(self):
        port = free_port()
        master, slave = pty.openpty()
        proc = subprocess.Popen([os.path.join(ROOT, "demo")], stdin=slave, stdout=slave, stderr=slave,
                                env=self.demo_env(port), start_new_session=True)
        os.close(slave)
        shown = b""
        try:
            deadline = time.monotonic() + 300
            while b"export PATH=" not in shown or not shown.endswith(b"\n\r\n"):
                self.assertLess(time.monotonic(), deadline, shown.decode(errors="replace"))
                shown += os.read(master, 65536)
            text = shown.decode().replace("\r\n", "\n")
            lines = re.findall(r"^  (export .*)$", text, re.M)
            self.assertEqual(len(lines), 2, text)
            self.assertRegex(lines[0], r"^export HOME=\S+ TESSARO_NO_WARNINGS=1$")
            # From another shell, with those two lines, a command reaches the
            # demo API and sees what the tour created.
            other = subprocess.run(["bash", "-c", "\n".join(lines) + "\ntessaro customers list --limit 1 -q '.[].name'"],
                                   capture_output=True, text=True, timeout=60,
                                   env={k: v for k, v in os.environ.items() if k != "HOME"})
            self.assertEqual((other.returncode, other.stdout, other.stderr), (0, "Katherine Johnson\n", ""))
            demo_home = shlex.split(lines[0])[1].split("=", 1)[1]
            self.assertTrue(os.path.isdir(demo_home))
        finally:
            os.killpg(proc.pid, signal.SIGINT)  # Ctrl+C reaches the whole foreground group
            proc.wait(timeout=60)
            os.close(master)
        self.assertFalse(os.path.exists(demo_home))
        with self.assertRaises(OSError):
            urllib.request.urlopen(f"http://127.0.0.1:{port}/customers", timeout=5)


if __name__ == "__main__":
    unittest.main()
