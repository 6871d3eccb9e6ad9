"""Checkout sessions: hosted payment pages for one purchase."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     path_param)

GROUP = "checkout-sessions"
TAG = "Checkout sessions"
TAG_DESCRIPTION = ("A checkout session is a hosted page where a customer "
                   "pays for a set of prices once or starts a subscription.")

SESSION = {
    "id": "cs_71d0e5b3",
    "object": "checkout_session",
    "status": "open",
    "mode": "payment",
    "customer_id": "cus_4b7d9e21",
    "currency": "usd",
    "amount_total": 4900,
    "url": "https://checkout.tessaro.io/c/cs_71d0e5b3",
    "success_url": "https://example.com/thanks",
    "cancel_url": "https://example.com/cart",
    "expires_at": "2026-05-02T09:30:00Z",
    "created_at": "2026-05-01T09:30:00Z",
}

SCHEMAS = {
    "CheckoutSession": {
        "type": "object",
        "required": ["id", "object", "status", "mode"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "checkout_session"},
            "status": {"type": "string", "enum": ["open", "complete", "expired"]},
            "mode": {"type": "string",
                     "enum": ["payment", "subscription", "setup"]},
            "customer_id": {"type": ["string", "null"]},
            "currency": CURRENCY,
            "amount_total": AMOUNT,
            "url": {"type": "string", "format": "uri"},
            "success_url": {"type": "string", "format": "uri"},
            "cancel_url": {"type": "string", "format": "uri"},
            "expires_at": TIMESTAMP,
            "created_at": TIMESTAMP,
        },
    },
    "CheckoutSessionCreateRequest": {
        "type": "object",
        "properties": {
            "mode": {"type": "string",
                     "enum": ["payment", "subscription", "setup"],
                     "default": "payment"},
            "customer_id": ID,
            "line_items": {
                "type": "array",
                "items": {
                    "type": "object",
                    "required": ["price_id"],
                    "properties": {
                        "price_id": ID,
                        "quantity": {"type": "integer", "minimum": 1,
                                     "default": 1},
                    },
                },
            },
            "success_url": {"type": "string", "format": "uri"},
            "cancel_url": {"type": "string", "format": "uri"},
            "metadata": METADATA,
        },
    },
}

SESSION_ID = path_param("id", "Checkout session ID", "cs_71d0e5b3")

OPERATIONS = [
    Op("post", "/checkout-sessions", "create", "Create checkout session",
       "Creates a hosted checkout page; send the customer to its url.",
       request=body("CheckoutSessionCreateRequest",
                    {"mode": "payment",
                     "line_items": [{"price_id": "price_9a3c", "quantity": 1}],
                     "success_url": "https://example.com/thanks"}),
       response="CheckoutSession", example=SESSION, status="201"),
    Op("get", "/checkout-sessions/{id}", "get", "Get checkout session",
       "Returns one checkout session.", params=[SESSION_ID],
       response="CheckoutSession", example=SESSION),
    Op("post", "/checkout-sessions/{id}/expire", "expire",
       "Expire checkout session",
       "Expires an open checkout session so it can no longer be paid.",
       params=[SESSION_ID], response="CheckoutSession",
       example=dict(SESSION, status="expired")),
]
