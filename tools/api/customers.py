"""Customers: the people and companies an account bills."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     limit_param, list_example, list_of, offset_param,
                     path_param, query, ref)

GROUP = "customers"
TAG = "Customers"
TAG_DESCRIPTION = ("Customers are billed by invoices and subscriptions and "
                   "pay with saved payment methods over payment rails.")

CUSTOMER = {
    "id": "cus_4b7d9e21",
    "object": "customer",
    "name": "Ada Lovelace",
    "email": "ada@example.com",
    "phone": "+44 20 7946 0000",
    "currency": "usd",
    "balance": 0,
    "metadata": {},
    "created_at": "2026-03-02T14:05:00Z",
}

RAIL = {"rail": "ach", "available": True, "fee": 80, "settlement_days": 2}

SCHEMAS = {
    "Customer": {
        "type": "object",
        "required": ["id", "object"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "customer"},
            "name": {"type": ["string", "null"]},
            "email": {"type": ["string", "null"], "format": "email"},
            "phone": {"type": ["string", "null"]},
            "currency": CURRENCY,
            "balance": AMOUNT,
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "CustomerList": list_of("Customer"),
    "CustomerCreateRequest": {
        "type": "object",
        "properties": {
            "name": {"type": "string", "maxLength": 256},
            "email": {"type": "string", "format": "email"},
            "phone": {"type": "string", "maxLength": 32},
            "currency": CURRENCY,
            "metadata": METADATA,
        },
    },
    "CustomerUpdateRequest": {"$ref": "#/components/schemas/CustomerCreateRequest"},
    "PaymentRail": {
        "type": "object",
        "properties": {
            "rail": {"type": "string",
                     "enum": ["card", "ach", "wire", "sepa", "rtp"]},
            "available": {"type": "boolean"},
            "fee": AMOUNT,
            "settlement_days": {"type": "integer", "minimum": 0},
        },
    },
    "PaymentRails": {
        "type": "object",
        "properties": {
            "customer_id": ID,
            "invoice_id": {"type": ["string", "null"]},
            "rails": {"type": "array", "items": ref("PaymentRail")},
        },
    },
    "PreferredRails": {
        "type": "object",
        "properties": {
            "customer_id": ID,
            "amount": AMOUNT,
            "preferred": {"type": "array", "items": ref("PaymentRail"),
                          "description": "Rails ordered from cheapest to dearest"},
        },
    },
    "PaymentMethod": {
        "type": "object",
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "payment_method"},
            "type": {"type": "string", "enum": ["card", "bank_account"]},
            "brand": {"type": ["string", "null"]},
            "last4": {"type": "string", "pattern": "^[0-9]{4}$"},
            "is_default": {"type": "boolean"},
        },
    },
    "PaymentMethodList": list_of("PaymentMethod"),
}

CUSTOMER_ID = path_param("id", "Customer ID", "cus_4b7d9e21")

OPERATIONS = [
    Op("post", "/customers", "create", "Create customer",
       "Creates a customer.",
       request=body("CustomerCreateRequest",
                    {"name": "Ada Lovelace", "email": "ada@example.com"}),
       response="Customer", example=CUSTOMER, status="201"),
    Op("get", "/customers", "list", "List customers",
       "Returns the customers of the account, newest first.",
       params=[limit_param("Maximum number of results (1-100)"),
               offset_param("Number of results to skip"),
               query("search", "string", "Search by name or email", "ada")],
       response="CustomerList", example=list_example(CUSTOMER)),
    Op("get", "/customers/{id}", "get", "Get customer",
       "Returns one customer.", params=[CUSTOMER_ID],
       response="Customer", example=CUSTOMER),
    Op("patch", "/customers/{id}", "update", "Update customer",
       "Changes a customer's contact details, currency or metadata.",
       params=[CUSTOMER_ID],
       request=body("CustomerUpdateRequest", {"phone": "+44 20 7946 0001"}),
       response="Customer", example=CUSTOMER),
    Op("get", "/customers/{id}/payment-rails", "payment-rails-get",
       "Get customer payment rails",
       "Lists the payment rails the customer can pay on, with their fees.",
       params=[CUSTOMER_ID,
               query("invoice_id", "string",
                     "Price the rails for this invoice", "inv_8f2a61c0")],
       response="PaymentRails",
       example={"customer_id": "cus_4b7d9e21", "invoice_id": "inv_8f2a61c0",
                "rails": [RAIL]}),
    Op("get", "/customers/{id}/preferred-rails", "preferred-rails-get",
       "Get customer preferred rails",
       "Ranks the customer's payment rails by cost for an invoice or amount.",
       params=[CUSTOMER_ID,
               query("invoice_id", "string", "Rank the rails for this invoice",
                     "inv_8f2a61c0"),
               query("amount", "integer",
                     "Amount to rank the rails for, in major units", 125,
                     nullable=True, minimum=0),
               query("amount_minor", "integer",
                     "Amount to rank the rails for, in minor units", 12500,
                     nullable=True, minimum=0)],
       response="PreferredRails",
       example={"customer_id": "cus_4b7d9e21", "amount": 12500,
                "preferred": [RAIL]}),
    Op("get", "/customers/{id}/payment-methods", "payment-methods-list",
       "List customer payment methods",
       "Returns the payment methods saved for the customer.",
       params=[CUSTOMER_ID], response="PaymentMethodList",
       example=list_example({"id": "pm_55aa01", "object": "payment_method",
                             "type": "card", "brand": "visa", "last4": "4242",
                             "is_default": True})),
]
