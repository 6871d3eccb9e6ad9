#!/usr/bin/env python3
"""Writes src/cmd/api.json, the API description built into tessaro.

The description is assembled from the resource group modules in tools/api/,
one per command group, in the order the groups appear in the document. Run
it after changing any of them:

    tools/gen_api_json.py            # rewrites src/cmd/api.json
    tools/gen_api_json.py -o FILE    # writes FILE instead ("-" for stdout)

The output is deterministic: the same sources always give the same bytes.
"""
import argparse
import importlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from api import common  # noqa: E402
from api import document  # noqa: E402

# Document order of the groups; within a group its operations keep the order
# of its module's OPERATIONS list, and a path appears where its first
# operation does.
GROUP_MODULES = [
    "invoices", "products", "checkout_sessions", "cart_sessions", "customers",
    "subscriptions", "analytics", "refunds", "credit_notes", "payment_links",
    "prices", "webhook_endpoints", "webhook_deliveries", "customer_portal",
    "customer_meters", "payment_intents", "events", "entitlements",
    "transactions",
]


# The paging style of each list operation that pages, written into the
# description as "x-cli-paging" so that the command generator never has to
# guess it from parameter names: "offset" (limit + offset), "page" (page +
# limit) or "cursor" (limit + starting_after, the last record's id). The
# page size is the largest limit the operation allows.
PAGING = {
    "invoices_list": "offset",
    "products_list": "page",
    "customers_list": "offset",
    "subscriptions_list": "page",
    "refunds_list": "offset",
    "credit_notes_list": "offset",
    "payment_links_list": "offset",
    "prices_list": "cursor",
    "webhook_endpoints_list": "offset",
    "webhook_deliveries_list": "cursor",
    "customer_portal_subscriptions_list": "cursor",
    "customer_portal_invoices_list": "cursor",
    "payment_intents_list": "cursor",
    "events_list": "cursor",
    "entitlements_list": "offset",
    "transactions_list": "cursor",
}
PAGING_PARAMS = {"offset": ("limit", "offset"), "page": ("limit", "page"),
                 "cursor": ("limit", "starting_after")}


def paging(op_id, op):
    """The x-cli-paging value of an operation, or None."""
    style = PAGING.get(op_id)
    if style is None:
        return None
    params = {p["name"]: p for p in op.params if p["in"] == "query"}
    for name in PAGING_PARAMS[style]:
        if name not in params:
            raise SystemExit("%s pages by %s but has no %s parameter" % (op_id, style, name))
    return {"style": style, "page-size": params["limit"]["schema"]["maximum"]}


def operation_id(group, name):
    return group.replace("-", "_") + "_" + name.replace("-", "_")


def cli_sample(group, op):
    words = ["tessaro", group, op.name]
    for p in op.params:
        if p["in"] == "path" or p.get("required"):
            words += ["--" + p["name"], str(p["schema"]["example"])]
    if op.request is not None:
        example = op.request["content"]["application/json"]["example"]
        words += ["--vandra-data", "'" + json.dumps(example, separators=(",", ":")) + "'"]
    return " ".join(words)


def curl_sample(op):
    path = op.path
    for p in op.params:
        if p["in"] == "path":
            path = path.replace("{" + p["name"] + "}", str(p["schema"]["example"]))
    lines = ["curl -X %s https://api.tessaro.io%s \\" % (op.method.upper(), path),
             "  -H \"x-api-key: $TESSARO_API_KEY\" \\",
             "  -H 'Tessaro-Version: %s'" % common.API_VERSION]
    if op.request is not None:
        example = op.request["content"]["application/json"]["example"]
        lines[-1] += " \\"
        lines.append("  -H 'Content-Type: application/json' \\")
        lines.append("  -d '" + json.dumps(example, separators=(",", ":")) + "'")
    return "\n".join(lines)


def error_responses(op):
    errors = {}
    if op.request is not None or any(p["in"] == "query" for p in op.params):
        errors["400"] = document.response_ref("BadRequest")
    errors["401"] = document.response_ref("Unauthorized")
    if any(p["in"] == "path" for p in op.params):
        errors["404"] = document.response_ref("NotFound")
    if op.request is not None:
        errors["422"] = document.response_ref("ValidationError")
    return errors


def build_operation(group, tag, op):
    out = {"tags": [tag], "summary": op.summary, "description": op.description,
           "operationId": operation_id(group, op.name)}
    if op.deprecated:
        out["deprecated"] = True
    if op.params:
        out["parameters"] = op.params
    if op.request is not None:
        out["requestBody"] = op.request
    ok = {"description": op.summary + ": success"}
    if op.response.endswith("List"):
        ok["headers"] = document.LIST_HEADERS
    ok["content"] = {"application/json": {
        "schema": common.ref(op.response), "example": op.example}}
    out["responses"] = dict({op.status: ok}, **error_responses(op))
    out["x-codeSamples"] = [
        {"lang": "Shell", "label": "tessaro", "source": cli_sample(group, op)},
        {"lang": "Shell", "label": "curl", "source": curl_sample(op)},
    ]
    if op.sdk_group:
        out["x-sdk-group"] = tag
    out["x-cli-group"] = group
    out["x-cli-name"] = op.name
    pages = paging(out["operationId"], op)
    if pages is not None:
        out["x-cli-paging"] = pages
    return out


def build():
    modules = [importlib.import_module("api." + m) for m in GROUP_MODULES]
    schemas = dict(document.SCHEMAS)
    tags = []
    paths = {}
    for mod in modules:
        tags.append({"name": mod.TAG, "description": mod.TAG_DESCRIPTION})
        for name, schema in mod.SCHEMAS.items():
            if name in schemas:
                raise SystemExit("schema %s defined twice" % name)
            schemas[name] = schema
        for op in mod.OPERATIONS:
            item = paths.setdefault(op.path, {})
            if op.method in item:
                raise SystemExit("%s %s defined twice" % (op.method, op.path))
            item[op.method] = build_operation(mod.GROUP, mod.TAG, op)
    unknown = set(PAGING) - {op["operationId"] for item in paths.values() for op in item.values()}
    if unknown:
        raise SystemExit("paging given for unknown operations: " + ", ".join(sorted(unknown)))
    return document.assemble(tags, schemas, paths)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output",
                        default=os.path.join(HERE, "..", "src", "cmd", "api.json"))
    args = parser.parse_args()
    text = json.dumps(build(), indent=2, ensure_ascii=False) + "\n"
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
