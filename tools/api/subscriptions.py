"""Subscriptions: recurring billing of a customer for prices."""
from .common import (ID, METADATA, TIMESTAMP, Op, body, limit_param,
                     list_example, list_of, path_param, query)

GROUP = "subscriptions"
TAG = "Subscriptions"
TAG_DESCRIPTION = ("Subscriptions bill a customer for one or more recurring "
                   "prices each period until they are cancelled.")

STATUSES = ["trialing", "active", "past_due", "canceled", "paused"]

SUBSCRIPTION = {
    "id": "sub_0e4c77d2",
    "object": "subscription",
    "customer_id": "cus_4b7d9e21",
    "status": "active",
    "items": [{"price_id": "price_9a3c", "quantity": 1}],
    "current_period_start": "2026-05-01T00:00:00Z",
    "current_period_end": "2026-06-01T00:00:00Z",
    "cancel_at_period_end": False,
    "metadata": {},
    "created_at": "2026-02-01T00:00:00Z",
}

ITEM = {
    "type": "object",
    "required": ["price_id"],
    "properties": {
        "price_id": ID,
        "quantity": {"type": "integer", "minimum": 1, "default": 1},
    },
}

SCHEMAS = {
    "SubscriptionItem": ITEM,
    "Subscription": {
        "type": "object",
        "required": ["id", "object", "customer_id", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "subscription"},
            "customer_id": ID,
            "status": {"type": "string", "enum": STATUSES},
            "items": {"type": "array",
                      "items": {"$ref": "#/components/schemas/SubscriptionItem"}},
            "current_period_start": TIMESTAMP,
            "current_period_end": TIMESTAMP,
            "cancel_at_period_end": {"type": "boolean"},
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "SubscriptionList": list_of("Subscription"),
    "SubscriptionCreateRequest": {
        "type": "object",
        "properties": {
            "customer_id": ID,
            "items": {"type": "array", "minItems": 1,
                      "items": {"$ref": "#/components/schemas/SubscriptionItem"}},
            "trial_days": {"type": "integer", "minimum": 0, "maximum": 730},
            "metadata": METADATA,
        },
    },
    "SubscriptionUpdateRequest": {
        "type": "object",
        "properties": {
            "items": {"type": "array",
                      "items": {"$ref": "#/components/schemas/SubscriptionItem"}},
            "cancel_at_period_end": {"type": "boolean"},
            "metadata": METADATA,
        },
    },
    "SubscriptionCancelRequest": {
        "type": "object",
        "properties": {
            "at_period_end": {"type": "boolean", "default": False,
                              "description": "Cancel when the period ends "
                                             "instead of now"},
            "reason": {"type": "string", "maxLength": 500},
        },
    },
}

SUBSCRIPTION_ID = path_param("id", "Subscription ID", "sub_0e4c77d2")

OPERATIONS = [
    Op("post", "/subscriptions", "create", "Create subscription",
       "Subscribes a customer to one or more recurring prices.",
       request=body("SubscriptionCreateRequest",
                    {"customer_id": "cus_4b7d9e21",
                     "items": [{"price_id": "price_9a3c"}]}),
       response="Subscription", example=SUBSCRIPTION, status="201"),
    Op("get", "/subscriptions", "list", "List subscriptions",
       "Returns subscriptions page by page, optionally filtered.",
       params=[query("page", "integer", "Page number, starting at 1", 1,
                     minimum=1, default=1),
               limit_param("Subscriptions per page (1-100)"),
               query("status", "string", "Filter by subscription status",
                     "active", enum=STATUSES),
               query("customerId", "string", "Filter by customer ID",
                     "cus_4b7d9e21")],
       response="SubscriptionList", example=list_example(SUBSCRIPTION)),
    Op("get", "/subscriptions/{id}", "get", "Get subscription",
       "Returns one subscription.", params=[SUBSCRIPTION_ID],
       response="Subscription", example=SUBSCRIPTION),
    Op("patch", "/subscriptions/{id}", "update", "Update subscription",
       "Changes a subscription's items, renewal or metadata.",
       params=[SUBSCRIPTION_ID],
       request=body("SubscriptionUpdateRequest",
                    {"cancel_at_period_end": True}),
       response="Subscription",
       example=dict(SUBSCRIPTION, cancel_at_period_end=True)),
    Op("post", "/subscriptions/{id}/cancel", "cancel", "Cancel subscription",
       "Cancels a subscription now or at the end of its period.",
       params=[SUBSCRIPTION_ID],
       request=body("SubscriptionCancelRequest", {"at_period_end": False}),
       response="Subscription", example=dict(SUBSCRIPTION, status="canceled")),
]
