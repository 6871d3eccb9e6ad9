"""Refunds: money returned to a customer for a payment."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     limit_param, list_example, list_of, offset_param,
                     path_param, query)

GROUP = "refunds"
TAG = "Refunds"
TAG_DESCRIPTION = ("A refund returns all or part of a captured payment to "
                   "the customer through the gateway that took it.")

STATUSES = ["pending", "succeeded", "failed", "canceled"]
REASONS = ["duplicate", "fraudulent", "requested_by_customer", "other"]

REFUND = {
    "id": "re_6a0b3f19",
    "object": "refund",
    "payment_id": "pay_1d2e3f40",
    "amount": 2500,
    "currency": "usd",
    "status": "succeeded",
    "gateway": "stripe",
    "reason": "requested_by_customer",
    "metadata": {},
    "created_at": "2026-05-01T10:00:00Z",
}

SCHEMAS = {
    "Refund": {
        "type": "object",
        "required": ["id", "object", "payment_id", "amount", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "refund"},
            "payment_id": ID,
            "amount": AMOUNT,
            "currency": CURRENCY,
            "status": {"type": "string", "enum": STATUSES},
            "gateway": {"type": "string"},
            "reason": {"type": ["string", "null"], "enum": REASONS + [None]},
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "RefundList": list_of("Refund"),
    "RefundCreateRequest": {
        "type": "object",
        "properties": {
            "payment_id": ID,
            "amount": {"type": "integer", "minimum": 1,
                       "description": "Amount to refund; the whole payment "
                                      "when left out"},
            "reason": {"type": "string", "enum": REASONS},
            "metadata": METADATA,
        },
    },
}

OPERATIONS = [
    Op("get", "/refunds", "list", "List refunds",
       "Returns refunds, newest first, optionally filtered.",
       params=[
           query("status", "string", "Filter by refund status", "succeeded",
                 enum=STATUSES),
           query("payment_id", "string", "Filter by original payment ID",
                 "pay_1d2e3f40"),
           query("gateway", "string",
                 "Filter by payment gateway (nmi, stripe, etc.)", "stripe"),
           query("reason", "string", "Filter by refund reason",
                 "requested_by_customer", enum=REASONS),
           query("created_after", "string",
                 "ISO 8601 date - only refunds created after this date",
                 "2026-01-01T00:00:00Z", format="date-time"),
           query("created_before", "string",
                 "ISO 8601 date - only refunds created before this date",
                 "2026-12-31T23:59:59Z", format="date-time"),
           limit_param("Number of results to return (1-100)", type_="number"),
           offset_param("Number of results to skip", type_="number"),
       ],
       response="RefundList", example=list_example(REFUND)),
    Op("post", "/refunds", "create", "Create refund",
       "Refunds all or part of a captured payment.",
       request=body("RefundCreateRequest",
                    {"payment_id": "pay_1d2e3f40", "amount": 2500,
                     "reason": "requested_by_customer"},
                    description="Payment to refund, amount and reason"),
       response="Refund", example=REFUND, status="201"),
    Op("get", "/refunds/{id}", "get", "Get refund", "Returns one refund.",
       params=[path_param("id", "Refund ID", "re_6a0b3f19")],
       response="Refund", example=REFUND),
]
