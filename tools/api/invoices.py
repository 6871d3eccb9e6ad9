"""Invoices: bills sent to customers, their lifecycle and margin estimates."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     limit_param, list_example, list_of, offset_param,
                     path_param, query, ref)

GROUP = "invoices"
TAG = "Invoices"
TAG_DESCRIPTION = (
    "Invoices bill a customer for line items. A draft invoice can be edited; "
    "finalizing it fixes its number and amounts, after which it can be sent, "
    "paid or voided.")

STATUSES = ["draft", "open", "paid", "void", "uncollectible"]

INVOICE = {
    "id": "inv_8f2a61c0",
    "object": "invoice",
    "number": "INV-2026-0042",
    "customer_id": "cus_4b7d9e21",
    "status": "open",
    "currency": "usd",
    "amount_due": 12500,
    "amount_paid": 0,
    "due_date": "2026-06-01",
    "line_items": [
        {"description": "Pro plan, May 2026", "quantity": 1,
         "unit_amount": 12500, "amount": 12500}
    ],
    "metadata": {"order": "1042"},
    "created_at": "2026-05-01T09:30:00Z",
}

INVOICE_CREATE = {
    "customer_id": "cus_4b7d9e21",
    "currency": "usd",
    "due_date": "2026-06-01",
    "line_items": [
        {"description": "Pro plan, May 2026", "quantity": 1,
         "unit_amount": 12500}
    ],
}

LINE_ITEM_INPUT = {
    "type": "object",
    "required": ["description", "quantity", "unit_amount"],
    "properties": {
        "description": {"type": "string", "maxLength": 500},
        "quantity": {"type": "integer", "minimum": 1},
        "unit_amount": AMOUNT,
        "price_id": {"type": "string",
                     "description": "Price to bill instead of a free-form amount"},
    },
}

SCHEMAS = {
    "InvoiceLineItem": {
        "type": "object",
        "properties": {
            "description": {"type": "string"},
            "quantity": {"type": "integer", "minimum": 1},
            "unit_amount": AMOUNT,
            "amount": AMOUNT,
        },
    },
    "InvoiceLineItemInput": LINE_ITEM_INPUT,
    "Invoice": {
        "type": "object",
        "required": ["id", "object", "customer_id", "status", "currency"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "invoice"},
            "number": {"type": ["string", "null"],
                       "description": "Assigned when the invoice is finalized"},
            "customer_id": ID,
            "status": {"type": "string", "enum": STATUSES},
            "currency": CURRENCY,
            "amount_due": AMOUNT,
            "amount_paid": AMOUNT,
            "due_date": {"type": ["string", "null"], "format": "date"},
            "line_items": {"type": "array", "items": ref("InvoiceLineItem")},
            "metadata": METADATA,
            "created_at": {"type": "string", "format": "date-time"},
        },
    },
    "InvoiceList": list_of("Invoice"),
    "InvoiceCreateRequest": {
        "type": "object",
        "required": ["customer_id", "currency", "line_items"],
        "properties": {
            "customer_id": ID,
            "currency": CURRENCY,
            "due_date": {"type": "string", "format": "date"},
            "line_items": {"type": "array", "minItems": 1,
                           "items": ref("InvoiceLineItemInput")},
            "memo": {"type": "string", "maxLength": 2000},
            "metadata": METADATA,
        },
    },
    "InvoiceUpdateRequest": {
        "type": "object",
        "minProperties": 1,
        "properties": {
            "due_date": {"type": "string", "format": "date"},
            "line_items": {"type": "array", "items": ref("InvoiceLineItemInput")},
            "memo": {"type": "string", "maxLength": 2000},
            "metadata": METADATA,
        },
    },
    "InvoiceMarginEstimateRequest": {
        "type": "object",
        "required": ["amount"],
        "properties": {
            "amount": AMOUNT,
            "rails": {"type": "array",
                      "items": {"type": "string",
                                "enum": ["card", "ach", "wire", "sepa", "rtp"]}},
        },
    },
    "InvoiceMarginEstimate": {
        "type": "object",
        "properties": {
            "invoice_id": ID,
            "currency": CURRENCY,
            "estimates": {
                "type": "array",
                "items": {
                    "type": "object",
                    "properties": {
                        "rail": {"type": "string"},
                        "fee": AMOUNT,
                        "net": AMOUNT,
                    },
                },
            },
        },
    },
    "InvoiceActionRequest": {
        "type": "object",
        "properties": {
            "reason": {"type": "string", "maxLength": 500},
            "email": {"type": "string", "format": "email",
                      "description": "Send to this address instead of the customer's"},
        },
    },
}

INVOICE_ID = path_param("id", "Invoice ID", "inv_8f2a61c0")

OPERATIONS = [
    Op("get", "/invoices", "list", "List invoices",
       "Returns the invoices of the account, newest first, optionally filtered "
       "by status and customer.",
       params=[
           query("status", "string", "Filter by invoice status", "open",
                 enum=STATUSES),
           query("customerId", "string", "Filter by customer ID", "cus_4b7d9e21"),
           limit_param("Maximum number of results (1-100)"),
           offset_param("Number of results to skip"),
       ],
       response="InvoiceList", example=list_example(INVOICE)),
    Op("post", "/invoices", "create", "Create invoice",
       "Creates a draft invoice for a customer with one or more line items.",
       request=body("InvoiceCreateRequest", INVOICE_CREATE, required=True,
                    description="Invoice creation details"),
       response="Invoice", example=dict(INVOICE, status="draft", number=None),
       status="201"),
    Op("get", "/invoices/{id}", "get", "Get invoice",
       "Returns one invoice with its line items.",
       params=[INVOICE_ID], response="Invoice", example=INVOICE),
    Op("patch", "/invoices/{id}", "update", "Update invoice",
       "Changes a draft invoice. Finalized invoices accept only metadata.",
       params=[INVOICE_ID],
       request=body("InvoiceUpdateRequest", {"memo": "Thank you for your business"},
                    required=True, description="Invoice fields to change"),
       response="Invoice", example=INVOICE),
    Op("post", "/invoices/{id}/margin-estimate", "margin-estimate",
       "Estimate invoice net by payment rail",
       "Estimates the fees and the net amount the account would receive for "
       "the invoice on each payment rail.",
       params=[INVOICE_ID],
       request=body("InvoiceMarginEstimateRequest",
                    {"amount": 12500, "rails": ["card", "ach"]}, required=True,
                    description="Amount and payment rails to estimate"),
       response="InvoiceMarginEstimate",
       example={"invoice_id": "inv_8f2a61c0", "currency": "usd",
                "estimates": [{"rail": "card", "fee": 393, "net": 12107},
                              {"rail": "ach", "fee": 80, "net": 12420}]}),
    Op("post", "/invoices/{id}/finalize", "finalize", "Finalize invoice",
       "Finalizes a draft invoice: assigns its number and fixes its amounts.",
       params=[INVOICE_ID],
       request=body("InvoiceActionRequest", {"reason": "Ready to bill"}),
       response="Invoice", example=INVOICE),
    Op("post", "/invoices/{id}/void", "void", "Void invoice",
       "Voids a finalized invoice that will not be paid.",
       params=[INVOICE_ID],
       request=body("InvoiceActionRequest", {"reason": "Issued in error"}),
       response="Invoice", example=dict(INVOICE, status="void")),
    Op("post", "/invoices/{id}/send", "send", "Send invoice",
       "Emails a finalized invoice to the customer, or to another address.",
       params=[INVOICE_ID],
       request=body("InvoiceActionRequest", {"email": "billing@example.com"}),
       response="Invoice", example=INVOICE),
]
