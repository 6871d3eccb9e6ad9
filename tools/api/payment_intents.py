"""Payment intents: one payment from authorization to capture."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     cursor_params, limit_param, list_example, list_of,
                     path_param, query)

GROUP = "payment-intents"
TAG = "Payment intents"
TAG_DESCRIPTION = ("A payment intent follows one payment: created, "
                   "confirmed with a payment method, then captured or "
                   "cancelled.")

STATUSES = ["requires_payment_method", "requires_confirmation",
            "requires_capture", "processing", "succeeded", "canceled"]

INTENT = {
    "id": "pi_3f8e1a77",
    "object": "payment_intent",
    "customer": "cus_4b7d9e21",
    "amount": 4900,
    "amount_captured": 0,
    "currency": "usd",
    "status": "requires_confirmation",
    "capture_method": "automatic",
    "payment_method": "pm_55aa01",
    "metadata": {},
    "created": 1777627800,
}

SCHEMAS = {
    "PaymentIntent": {
        "type": "object",
        "required": ["id", "object", "amount", "currency", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "payment_intent"},
            "customer": {"type": ["string", "null"]},
            "amount": AMOUNT,
            "amount_captured": AMOUNT,
            "currency": CURRENCY,
            "status": {"type": "string", "enum": STATUSES},
            "capture_method": {"type": "string",
                               "enum": ["automatic", "manual"]},
            "payment_method": {"type": ["string", "null"]},
            "metadata": METADATA,
            "created": {"type": "integer",
                        "description": "Creation time in Unix seconds"},
        },
    },
    "PaymentIntentList": list_of("PaymentIntent"),
    "PaymentIntentCreateRequest": {
        "type": "object",
        "properties": {
            "amount": {"type": "integer", "minimum": 1},
            "currency": CURRENCY,
            "customer": ID,
            "payment_method": ID,
            "capture_method": {"type": "string",
                               "enum": ["automatic", "manual"],
                               "default": "automatic"},
            "metadata": METADATA,
        },
    },
    "PaymentIntentConfirmRequest": {
        "type": "object",
        "properties": {
            "payment_method": ID,
            "return_url": {"type": "string", "format": "uri"},
        },
    },
    "PaymentIntentCaptureRequest": {
        "type": "object",
        "properties": {
            "amount_to_capture": {"type": "integer", "minimum": 1,
                                  "description": "The whole amount when "
                                                 "left out"},
        },
    },
    "PaymentIntentCancelRequest": {
        "type": "object",
        "properties": {
            "cancellation_reason": {
                "type": "string",
                "enum": ["duplicate", "fraudulent", "requested_by_customer",
                         "abandoned"]},
        },
    },
}

INTENT_ID = path_param("id", "Payment intent ID", "pi_3f8e1a77")

OPERATIONS = [
    Op("post", "/payment-intents", "create", "Create payment intent",
       "Creates a payment intent for an amount.",
       request=body("PaymentIntentCreateRequest",
                    {"amount": 4900, "currency": "usd",
                     "customer": "cus_4b7d9e21"}),
       response="PaymentIntent", example=INTENT, status="201"),
    Op("get", "/payment-intents", "list", "List payment intents",
       "Returns payment intents, newest first, optionally filtered.",
       params=[query("customer", "string", "Filter by customer ID",
                     "cus_4b7d9e21"),
               query("status", "string", "Filter by status", "succeeded",
                     enum=STATUSES),
               query("created_gte", "number",
                     "Created at or after this Unix time", 1767225600,
                     nullable=True, minimum=0),
               query("created_lte", "number",
                     "Created at or before this Unix time", 1798761599,
                     nullable=True, minimum=0),
               limit_param("Maximum number of results (1-100)")]
       + cursor_params("payment intents"),
       response="PaymentIntentList", example=list_example(INTENT)),
    Op("get", "/payment-intents/{id}", "get", "Get payment intent",
       "Returns one payment intent.", params=[INTENT_ID],
       response="PaymentIntent", example=INTENT),
    Op("post", "/payment-intents/{id}/confirm", "confirm",
       "Confirm payment intent",
       "Confirms the payment with a payment method; the customer may need "
       "to authenticate.",
       params=[INTENT_ID],
       request=body("PaymentIntentConfirmRequest",
                    {"payment_method": "pm_55aa01"}),
       response="PaymentIntent",
       example=dict(INTENT, status="requires_capture")),
    Op("post", "/payment-intents/{id}/capture", "capture",
       "Capture payment intent",
       "Captures an authorized payment, in whole or in part.",
       params=[INTENT_ID],
       request=body("PaymentIntentCaptureRequest", {"amount_to_capture": 4900}),
       response="PaymentIntent",
       example=dict(INTENT, status="succeeded", amount_captured=4900)),
    Op("post", "/payment-intents/{id}/cancel", "cancel",
       "Cancel payment intent",
       "Cancels a payment intent that has not been captured.",
       params=[INTENT_ID],
       request=body("PaymentIntentCancelRequest",
                    {"cancellation_reason": "requested_by_customer"}),
       response="PaymentIntent", example=dict(INTENT, status="canceled")),
]
