"""Transactions: money movements on the account's balance."""
from .common import (AMOUNT, CURRENCY, ID, TIMESTAMP, Op, cursor_params,
                     limit_param, list_example, list_of, path_param, query)

GROUP = "transactions"
TAG = "Transactions"
TAG_DESCRIPTION = ("A transaction is one movement of money: a charge, a "
                   "refund, a fee, an adjustment or a payout.")

TYPES = ["charge", "refund", "fee", "adjustment", "payout"]
STATUSES = ["pending", "available", "failed"]

TRANSACTION = {
    "id": "txn_0c1d2e3f",
    "object": "transaction",
    "type": "charge",
    "status": "available",
    "amount": 4900,
    "fee": 172,
    "net": 4728,
    "currency": "usd",
    "customer_id": "cus_4b7d9e21",
    "invoice_id": "inv_8f2a61c0",
    "created": 1777627800,
    "created_at": "2026-05-01T09:30:00Z",
}

SCHEMAS = {
    "Transaction": {
        "type": "object",
        "required": ["id", "object", "type", "amount", "currency"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "transaction"},
            "type": {"type": "string", "enum": TYPES},
            "status": {"type": "string", "enum": STATUSES},
            "amount": AMOUNT,
            "fee": AMOUNT,
            "net": AMOUNT,
            "currency": CURRENCY,
            "customer_id": {"type": ["string", "null"]},
            "invoice_id": {"type": ["string", "null"]},
            "created": {"type": "integer"},
            "created_at": TIMESTAMP,
        },
    },
    "TransactionList": list_of("Transaction"),
}

OPERATIONS = [
    Op("get", "/transactions", "list", "List transactions",
       "Returns balance transactions, newest first, optionally filtered.",
       params=[query("type", "string", "Filter by transaction type", "charge",
                     enum=TYPES),
               query("status", "string", "Filter by status", "available",
                     enum=STATUSES),
               query("customer_id", "string", "Filter by customer ID",
                     "cus_4b7d9e21"),
               query("invoice_id", "string", "Filter by invoice ID",
                     "inv_8f2a61c0"),
               query("created_gte", "number",
                     "Created at or after this Unix time", 1767225600,
                     nullable=True, minimum=0),
               query("created_lte", "number",
                     "Created at or before this Unix time", 1798761599,
                     nullable=True, minimum=0),
               limit_param("Maximum number of results (1-100)")]
       + cursor_params("transactions"),
       response="TransactionList", example=list_example(TRANSACTION)),
    Op("get", "/transactions/{id}", "get", "Get transaction",
       "Returns one transaction.",
       params=[path_param("id", "Transaction ID", "txn_0c1d2e3f")],
       response="Transaction", example=TRANSACTION),
]
