"""The commands generated from the built-in API description: groups, commands,
flags with their kinds and required marks, and the start-up warnings."""
import concurrent.futures
import json
import os
import re
import unittest

from support import TessaroTestCase

# group command, flags (name, :int/:num/:bool for non-text kinds, * when
# required), body flag (- none, opt, req). In walk order.
TABLE = """
invoices list status,customerId,limit:int,offset:int,paginate:bool,max-items:int -
invoices create - req
invoices get id* -
invoices update id* req
invoices margin-estimate id* req
invoices finalize id* opt
invoices void id* opt
invoices send id* opt
products list page:int,limit:int,search,paginate:bool,max-items:int -
products create - req
products get id* -
products update id* req
checkout-sessions create - opt
checkout-sessions get id* -
checkout-sessions expire id* -
cart-sessions create - opt
cart-sessions get id* -
cart-sessions add-line-item id* opt
cart-sessions update-line-item id*,lineId* opt
cart-sessions remove-line-item id*,lineId* -
cart-sessions toggle-add-on id* opt
cart-sessions apply-discount-code id* opt
cart-sessions convert id* -
customers create - opt
customers list limit:int,offset:int,search,paginate:bool,max-items:int -
customers get id* -
customers update id* opt
customers payment-rails-get id*,invoice_id -
customers preferred-rails-get id*,invoice_id,amount:int,amount_minor:int -
customers payment-methods-list id* -
subscriptions create - opt
subscriptions list page:int,limit:int,status,customerId,paginate:bool,max-items:int -
subscriptions get id* -
subscriptions update id* opt
subscriptions cancel id* opt
analytics revenue-mrr-summary asOfDate -
analytics revenue-time-series startDate*,endDate*,granularity -
refunds list status,payment_id,gateway,reason,created_after,created_before,limit:num,offset:num,paginate:bool,max-items:int -
refunds create - opt
refunds get id* -
credit-notes list status,invoice_id,customer_id,credit_method,created_after,created_before,limit:num,offset:num,paginate:bool,max-items:int -
credit-notes create - opt
credit-notes get id* -
credit-notes void id* -
credit-notes list-lines id*,limit:int -
credit-notes preview - req
payment-links create - opt
payment-links list limit:int,offset:int,status,mode,search,paginate:bool,max-items:int -
payment-links get id* -
payment-links expire id* opt
payment-links update id* opt
payment-links deactivate id* -
payment-links activate id* -
payment-links archive id* -
prices list product_id,type,pricing_model,active,currency,lookup_key,limit:int,starting_after,ending_before,paginate:bool,max-items:int -
prices create - req
prices get id* -
prices update id* req
prices archive id* -
webhook-endpoints list status,limit:int,offset:int,paginate:bool,max-items:int -
webhook-endpoints create - opt
webhook-endpoints get id* -
webhook-endpoints update id* opt
webhook-endpoints delete id* -
webhook-endpoints rotate-secret id* -
webhook-deliveries list endpoint_id,event_id,status,limit:int,starting_after,ending_before,paginate:bool,max-items:int -
webhook-deliveries get id* -
webhook-deliveries retry id* -
customer-portal sessions-create - req
customer-portal customer-get - -
customer-portal subscriptions-list limit:int,starting_after,ending_before,paginate:bool,max-items:int -
customer-portal subscriptions-get id* -
customer-portal subscriptions-cancel id* opt
customer-portal invoices-list limit:int,starting_after,ending_before,paginate:bool,max-items:int -
customer-portal invoices-get id* -
customer-meters list customer_id*,meter_id -
customer-meters get customer_id*,meter_id* -
payment-intents create - opt
payment-intents list customer,status,created_gte:num,created_lte:num,limit:int,starting_after,ending_before,paginate:bool,max-items:int -
payment-intents get id* -
payment-intents confirm id* opt
payment-intents capture id* opt
payment-intents cancel id* opt
events list type,types,customer_id,invoice_id,subscription_id,order_id,created_gte:num,created_lte:num,limit:int,starting_after,ending_before,paginate:bool,max-items:int -
events get id* -
events resend id* -
entitlements list customer_id*,include_expired:bool,benefit_type,category,limit:int,offset:int,paginate:bool,max-items:int -
entitlements check customer_id*,benefit_key* -
transactions list type,status,customer_id,invoice_id,created_gte:num,created_lte:num,limit:int,starting_after,ending_before,paginate:bool,max-items:int -
transactions get id* -
"""

PLACEHOLDER = {"": "string", "int": "int", "num": "float", "bool": None}

# The usage texts of the flags every paged list command has.
PAGING_USAGE = {
    "paginate": "Fetch every page and print all records as one list",
    "max-items": "With --paginate, stop after this many records in all (0: no limit)",
}

# Usage texts fixed for six operations (empty where the parameter has none).
USAGE = {
    ("invoices", "list"): {
        "status": "Filter by invoice status", "customerId": "Filter by customer ID",
        "limit": "Maximum number of results (1-100)", "offset": "Number of results to skip",
        **PAGING_USAGE},
    ("refunds", "list"): {
        "status": "Filter by refund status", "payment_id": "Filter by original payment ID",
        "gateway": "Filter by payment gateway (nmi, stripe, etc.)", "reason": "Filter by refund reason",
        "created_after": "ISO 8601 date - only refunds created after this date",
        "created_before": "ISO 8601 date - only refunds created before this date",
        "limit": "Number of results to return (1-100)", "offset": "Number of results to skip",
        **PAGING_USAGE},
    ("entitlements", "list"): {
        "customer_id": "Customer UUID (required)", "include_expired": "Include expired entitlements",
        "benefit_type": "Filter by benefit type", "category": "Filter by category",
        "limit": "Maximum results (1-100)", "offset": "Results to skip",
        **PAGING_USAGE},
    ("customer-meters", "get"): {"customer_id": "Customer UUID", "meter_id": "Meter UUID"},
    ("cart-sessions", "update-line-item"): {
        "id": "", "vandra-data": "",
        # Help takes the first back-quoted word as the value word.
        "lineId": "Cart line item id (the id field returned on `cart_session.line_items[]`)."},
    ("analytics", "revenue-time-series"): {
        "startDate": "Start date (ISO 8601)", "endDate": "End date (ISO 8601)",
        "granularity": "Time granularity for data points"},
}

JQ_USAGE = "Filter the answer with a jq expression (one result per line)"

FLAG_LINE = re.compile(r"^\s+(?:-\w, )?--(\S+)(?: (\S+))?(?:\s{3,}(.*))?$")


def parse_table():
    rows = []
    for line in TABLE.strip().splitlines():
        group, name, flags, body = line.split()
        params = []
        if flags != "-":
            for spec in flags.split(","):
                required = spec.endswith("*")
                spec = spec.rstrip("*")
                flag, _, kind = spec.partition(":")
                params.append((flag, kind, required))
        rows.append((group, name, params, body))
    return rows


def flag_section(help_text):
    """Flag name -> (placeholder or None, usage) from the "Flags:" section."""
    flags = {}
    lines = help_text.split("\n")
    start = lines.index("Flags:") + 1
    for line in lines[start:]:
        if not line.strip():
            break
        m = FLAG_LINE.match(line)
        assert m, line
        flags[m.group(1)] = (m.group(2), m.group(3) or "")
    flags.pop("help")
    # Every operation command has --dry-run, whatever its description says.
    assert flags.pop("dry-run") == (None, "Print the request instead of sending it"), help_text
    return flags


class GeneratedCommandsTest(TessaroTestCase):
    rows = parse_table()

    def setUp(self):
        super().setUp()
        # Commands that get past their checks would send a request: point
        # them at a closed loopback port.
        os.makedirs(os.path.join(self.home, ".tessaro"), mode=0o700)
        with open(os.path.join(self.home, ".tessaro", "config.toml"), "w") as f:
            f.write('[settings]\n  base_url = "http://127.0.0.1:9"\n')

    def run_all(self, arg_lists):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            return list(pool.map(lambda args: self.run_tessaro(*args), arg_lists))

    def test_table_shape(self):
        self.assertEqual(len(self.rows), 90)
        self.assertEqual(len({r[0] for r in self.rows}), 19)

    def test_root_lists_the_groups_in_walk_order(self):
        result = self.run_tessaro("--help")
        self.assertEqual(result.status, 0)
        groups = []
        for group, *_ in self.rows:
            if group not in groups:
                groups.append(group)
        listed = result.out.split("Available Commands:\n", 1)[1].split("\n")
        want = ["  %-18s Operations on %s" % (g, g) for g in groups]
        self.assertEqual(listed[:19], want)

    def test_each_group_lists_its_commands_in_walk_order(self):
        groups = {}
        for group, name, _, _ in self.rows:
            groups.setdefault(group, []).append(name)
        results = self.run_all([(g, "--help") for g in groups])
        for (group, names), result in zip(groups.items(), results):
            with self.subTest(group=group):
                self.assertEqual(result.status, 0)
                section = result.out.split("Available Commands:\n", 1)[1].split("\n\n", 1)[0]
                self.assertEqual([line.split()[0] for line in section.split("\n")], names)
        payment_links = results[list(groups).index("payment-links")].out
        for name in ("expire", "deactivate", "activate", "archive"):
            line = next(l for l in payment_links.split("\n") if l.startswith("  " + name + " "))
            self.assertTrue(line.endswith("(deprecated)"), line)

    def test_flags_kinds_and_usage_texts(self):
        results = self.run_all([(g, n, "--help") for g, n, _, _ in self.rows])
        for (group, name, params, body), result in zip(self.rows, results):
            with self.subTest(command=group + " " + name):
                self.assertEqual(result.status, 0, result.err)
                flags = flag_section(result.out)
                want = {flag: PLACEHOLDER[kind] for flag, kind, _ in params}
                if body != "-":
                    want["vandra-data"] = "string"
                if (group, name) == ("cart-sessions", "update-line-item"):
                    want["lineId"] = "id"
                # Every operation command takes a jq filter.
                want["jq"] = "string"
                self.assertEqual({k: v[0] for k, v in flags.items()}, want)
                if (group, name) in USAGE:
                    self.assertEqual({k: v[1] for k, v in flags.items()}, {**USAGE[(group, name)], "jq": JQ_USAGE})

    def test_required_marks(self):
        results = self.run_all([(g, n) for g, n, _, _ in self.rows])
        for (group, name, params, body), result in zip(self.rows, results):
            with self.subTest(command=group + " " + name):
                required = sorted([flag for flag, _, req in params if req] + (["vandra-data"] if body == "req" else []))
                self.assertEqual(result.status, 1)
                self.assertEqual(result.out, "")
                if required:
                    message = 'required flag(s) "%s" not set' % '", "'.join(required)
                    self.assertTrue(result.err_without_warnings().startswith("Error: " + message + "\n"),
                                    result.err_without_warnings())
                else:
                    self.assertNotIn("required flag", result.err)

    def test_flag_values_follow_their_kinds(self):
        cases = [
            (("refunds", "list", "--limit", "2.5", "--help"), 0, ""),
            (("invoices", "list", "--limit", "2.5"), 1,
             'Error: invalid argument "2.5" for "--limit" flag: '),
            (("entitlements", "list", "--include_expired", "maybe"), 1,
             "Error: required flag(s) \"customer_id\" not set"),
        ]
        for args, status, err in cases:
            with self.subTest(args=args):
                result = self.run_tessaro(*args)
                self.assertEqual(result.status, status)
                self.assertTrue(result.err_without_warnings().startswith(err), result.err_without_warnings())

    def test_every_start_writes_the_35_body_warnings_in_walk_order(self):
        want = ["No name set of requestBody, defaulting to vandra-data id=%s_%s"
                % (group.replace("-", "_"), name.replace("-", "_"))
                for group, name, _, body in self.rows if body != "-"]
        self.assertEqual(len(want), 35)
        self.assertEqual(want[0], "No name set of requestBody, defaulting to vandra-data id=invoices_create")
        self.assertEqual(want[-1], "No name set of requestBody, defaulting to vandra-data id=payment_intents_cancel")
        stamp = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARN ")
        for args in (("--version",), ("--help",), ("invoices", "list", "--help")):
            with self.subTest(args=args):
                result = self.run_tessaro(*args)
                self.assertEqual(result.status, 0)
                lines = result.err.splitlines()
                self.assertEqual(len(lines), 35, result.err)
                for line in lines:
                    self.assertRegex(line, stamp)
                self.assertEqual([stamp.sub("", line) for line in lines], want)
                self.assertNotIn("WARN", result.out)

    def test_no_warnings_variable_silences_them(self):
        # TESSARO_NO_WARNINGS set to anything but empty or 0 leaves them out,
        # so that standard error carries only what the command says: here
        # nothing, or the one JSON line of an --agent failure.
        agent_error = {"error": {"message": 'unknown command "nosuch" for "tessaro"'}}
        commands = [
            (("--version",), 0, None),
            (("--help",), 0, None),
            (("__complete", "customers", ""), 0, None),
            (("nosuch", "--agent"), 1, agent_error),
        ]
        for value, silenced in (("1", True), ("yes", True), ("0", False), ("", False)):
            for args, status, err_json in commands:
                with self.subTest(value=value, args=args):
                    result = self.run_tessaro(*args, env=self.env(TESSARO_NO_WARNINGS=value))
                    self.assertEqual(result.status, status)
                    warnings = [line for line in result.err.splitlines() if " WARN " in line]
                    self.assertEqual(len(warnings), 0 if silenced else 35)
                    rest = result.err_without_warnings()
                    if silenced and err_json is None:
                        self.assertEqual(result.err, "")
                    elif err_json is not None:
                        self.assertEqual(json.loads(rest), err_json)


if __name__ == "__main__":
    unittest.main()
