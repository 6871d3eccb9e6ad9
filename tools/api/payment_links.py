"""Payment links: shareable addresses that open a checkout."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     limit_param, list_example, list_of, offset_param,
                     path_param, query)

GROUP = "payment-links"
TAG = "Payment links"
TAG_DESCRIPTION = ("A payment link is a lasting address that opens a "
                   "checkout for fixed prices; share it by email, chat or QR "
                   "code.")

STATUSES = ["active", "inactive", "expired", "archived"]
MODES = ["payment", "subscription"]

LINK = {
    "id": "plink_5f3e2d1c",
    "object": "payment_link",
    "url": "https://pay.tessaro.io/l/plink_5f3e2d1c",
    "status": "active",
    "mode": "payment",
    "name": "Workshop ticket",
    "currency": "usd",
    "amount": 4900,
    "line_items": [{"price_id": "price_9a3c", "quantity": 1}],
    "expires_at": None,
    "metadata": {},
    "created_at": "2026-04-20T16:00:00Z",
}

SCHEMAS = {
    "PaymentLink": {
        "type": "object",
        "required": ["id", "object", "url", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "payment_link"},
            "url": {"type": "string", "format": "uri"},
            "status": {"type": "string", "enum": STATUSES},
            "mode": {"type": "string", "enum": MODES},
            "name": {"type": "string"},
            "currency": CURRENCY,
            "amount": AMOUNT,
            "line_items": {
                "type": "array",
                "items": {"type": "object",
                          "properties": {"price_id": ID,
                                         "quantity": {"type": "integer",
                                                      "minimum": 1}}},
            },
            "expires_at": {"type": ["string", "null"], "format": "date-time"},
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "PaymentLinkList": list_of("PaymentLink"),
    "PaymentLinkCreateRequest": {
        "type": "object",
        "properties": {
            "name": {"type": "string", "maxLength": 250},
            "mode": {"type": "string", "enum": MODES, "default": "payment"},
            "line_items": {
                "type": "array",
                "items": {"type": "object", "required": ["price_id"],
                          "properties": {"price_id": ID,
                                         "quantity": {"type": "integer",
                                                      "minimum": 1}}},
            },
            "expires_at": {"type": "string", "format": "date-time"},
            "metadata": METADATA,
        },
    },
    "PaymentLinkStatusRequest": {
        "type": "object",
        "properties": {
            "status": {"type": "string", "enum": ["active", "inactive"]},
        },
    },
    "PaymentLinkExpireRequest": {
        "type": "object",
        "properties": {
            "expires_at": {"type": "string", "format": "date-time",
                           "description": "When to expire; now when left out"},
        },
    },
}

LINK_ID = path_param("id", "Payment link ID", "plink_5f3e2d1c")

OPERATIONS = [
    Op("post", "/payment-links", "create", "Create payment link",
       "Creates a payment link for one or more prices.",
       request=body("PaymentLinkCreateRequest",
                    {"name": "Workshop ticket",
                     "line_items": [{"price_id": "price_9a3c", "quantity": 1}]}),
       response="PaymentLink", example=LINK, status="201"),
    Op("get", "/payment-links", "list", "List payment links",
       "Returns payment links, newest first, optionally filtered.",
       params=[limit_param("Maximum number of results (1-100)"),
               offset_param("Number of results to skip"),
               query("status", "string", "Filter by link status", "active",
                     enum=STATUSES),
               query("mode", "string", "Filter by checkout mode", "payment",
                     enum=MODES),
               query("search", "string", "Search link names", "workshop")],
       response="PaymentLinkList", example=list_example(LINK)),
    Op("get", "/payment-links/{id}", "get", "Get payment link",
       "Returns one payment link.", params=[LINK_ID],
       response="PaymentLink", example=LINK),
    Op("post", "/payment-links/{id}/expire", "expire",
       "Expire payment link (deprecated)",
       "Expires a payment link. Deprecated: update the link's status "
       "instead.",
       params=[LINK_ID],
       request=body("PaymentLinkExpireRequest",
                    {"expires_at": "2026-06-01T00:00:00Z"}),
       response="PaymentLink", example=dict(LINK, status="expired"),
       deprecated=True),
    Op("patch", "/payment-links/{id}/status", "update",
       "Update payment link status",
       "Activates or deactivates a payment link.",
       params=[LINK_ID],
       request=body("PaymentLinkStatusRequest", {"status": "inactive"}),
       response="PaymentLink", example=dict(LINK, status="inactive")),
    Op("post", "/payment-links/{id}/deactivate", "deactivate",
       "Deactivate payment link (deprecated)",
       "Stops a payment link from taking payments. Deprecated: update the "
       "link's status instead.",
       params=[LINK_ID], response="PaymentLink",
       example=dict(LINK, status="inactive"), deprecated=True),
    Op("post", "/payment-links/{id}/activate", "activate",
       "Activate payment link (deprecated)",
       "Lets an inactive payment link take payments again. Deprecated: "
       "update the link's status instead.",
       params=[LINK_ID], response="PaymentLink", example=LINK,
       deprecated=True),
    Op("post", "/payment-links/{id}/archive", "archive",
       "Archive payment link (deprecated)",
       "Archives a payment link and hides it from lists. Deprecated: update "
       "the link's status instead.",
       params=[LINK_ID], response="PaymentLink",
       example=dict(LINK, status="archived"), deprecated=True),
]
