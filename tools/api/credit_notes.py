"""Credit notes: documents that reduce what an invoice asks for."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     limit_param, list_example, list_of, offset_param,
                     path_param, query, ref)

GROUP = "credit-notes"
TAG = "Credit notes"
TAG_DESCRIPTION = ("A credit note lowers the amount of a finalized invoice, "
                   "by a refund, a credit to the customer's balance or "
                   "outside the platform.")

STATUSES = ["issued", "void"]
METHODS = ["refund", "customer_balance", "out_of_band"]

LINE = {"id": "cnl_4411", "invoice_line_index": 0,
        "description": "Pro plan, May 2026", "quantity": 1, "amount": 2500}

CREDIT_NOTE = {
    "id": "cn_93b0c2de",
    "object": "credit_note",
    "number": "CN-2026-0007",
    "invoice_id": "inv_8f2a61c0",
    "customer_id": "cus_4b7d9e21",
    "status": "issued",
    "credit_method": "customer_balance",
    "currency": "usd",
    "amount": 2500,
    "lines": [LINE],
    "memo": "Service outage credit",
    "created_at": "2026-05-03T12:00:00Z",
}

SCHEMAS = {
    "CreditNoteLine": {
        "type": "object",
        "properties": {
            "id": ID,
            "invoice_line_index": {"type": "integer", "minimum": 0},
            "description": {"type": "string"},
            "quantity": {"type": "integer", "minimum": 1},
            "amount": AMOUNT,
        },
    },
    "CreditNoteLineList": list_of("CreditNoteLine"),
    "CreditNote": {
        "type": "object",
        "required": ["id", "object", "invoice_id", "status", "amount"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "credit_note"},
            "number": {"type": "string"},
            "invoice_id": ID,
            "customer_id": ID,
            "status": {"type": "string", "enum": STATUSES},
            "credit_method": {"type": "string", "enum": METHODS},
            "currency": CURRENCY,
            "amount": AMOUNT,
            "lines": {"type": "array", "items": ref("CreditNoteLine")},
            "memo": {"type": ["string", "null"]},
            "created_at": TIMESTAMP,
        },
    },
    "CreditNoteList": list_of("CreditNote"),
    "CreditNoteCreateRequest": {
        "type": "object",
        "properties": {
            "invoice_id": ID,
            "amount": {"type": "integer", "minimum": 1},
            "credit_method": {"type": "string", "enum": METHODS},
            "memo": {"type": "string", "maxLength": 2000},
            "metadata": METADATA,
        },
    },
    "CreditNotePreviewRequest": {
        "type": "object",
        "required": ["invoice_id"],
        "properties": {
            "invoice_id": ID,
            "amount": {"type": "integer", "minimum": 1},
            "credit_method": {"type": "string", "enum": METHODS},
        },
    },
}

CREDIT_NOTE_ID = path_param("id", "Credit note ID", "cn_93b0c2de")

OPERATIONS = [
    Op("get", "/credit_notes", "list", "List credit notes",
       "Returns credit notes, newest first, optionally filtered.",
       params=[
           query("status", "string", "Filter by credit note status", "issued",
                 enum=STATUSES),
           query("invoice_id", "string", "Filter by invoice ID", "inv_8f2a61c0"),
           query("customer_id", "string", "Filter by customer ID",
                 "cus_4b7d9e21"),
           query("credit_method", "string", "Filter by credit method",
                 "customer_balance", enum=METHODS),
           query("created_after", "string",
                 "ISO 8601 date - only credit notes created after this date",
                 "2026-01-01T00:00:00Z", format="date-time"),
           query("created_before", "string",
                 "ISO 8601 date - only credit notes created before this date",
                 "2026-12-31T23:59:59Z", format="date-time"),
           limit_param("Number of results to return (1-100)", type_="number"),
           offset_param("Number of results to skip", type_="number"),
       ],
       response="CreditNoteList", example=list_example(CREDIT_NOTE)),
    Op("post", "/credit_notes", "create", "Create credit note",
       "Issues a credit note against a finalized invoice.",
       request=body("CreditNoteCreateRequest",
                    {"invoice_id": "inv_8f2a61c0", "amount": 2500,
                     "credit_method": "customer_balance"},
                    description="Invoice to credit, amount and credit method"),
       response="CreditNote", example=CREDIT_NOTE, status="201"),
    Op("get", "/credit_notes/{id}", "get", "Get credit note",
       "Returns one credit note.", params=[CREDIT_NOTE_ID],
       response="CreditNote", example=CREDIT_NOTE),
    Op("post", "/credit_notes/{id}/void", "void", "Void credit note",
       "Voids an issued credit note.", params=[CREDIT_NOTE_ID],
       response="CreditNote", example=dict(CREDIT_NOTE, status="void")),
    Op("get", "/credit_notes/{id}/lines", "list-lines",
       "List credit note lines", "Returns the lines of one credit note.",
       params=[CREDIT_NOTE_ID, limit_param("Maximum number of lines (1-100)")],
       response="CreditNoteLineList", example=list_example(LINE)),
    Op("post", "/credit_notes/preview", "preview", "Preview credit note",
       "Computes the credit note an issue would create, without issuing it.",
       request=body("CreditNotePreviewRequest",
                    {"invoice_id": "inv_8f2a61c0", "amount": 2500},
                    required=True,
                    description="Credit note to preview"),
       response="CreditNote", example=CREDIT_NOTE),
]
