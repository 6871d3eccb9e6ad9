"""Prices: amounts and billing intervals attached to products."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     cursor_params, limit_param, list_example, list_of,
                     path_param, query)

GROUP = "prices"
TAG = "Prices"
TAG_DESCRIPTION = ("A price says how much a product costs and how often it "
                   "is billed. Prices cannot be deleted, only archived.")

TYPES = ["one_time", "recurring"]
MODELS = ["flat", "per_unit", "tiered", "volume", "usage"]

PRICE = {
    "id": "price_9a3c",
    "object": "price",
    "product_id": "prod_2c81f0aa",
    "type": "recurring",
    "pricing_model": "flat",
    "active": True,
    "currency": "usd",
    "unit_amount": 4900,
    "interval": "month",
    "lookup_key": "pro_monthly",
    "metadata": {},
    "created_at": "2026-04-12T08:05:00Z",
}

SCHEMAS = {
    "Price": {
        "type": "object",
        "required": ["id", "object", "product_id", "type", "currency"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "price"},
            "product_id": ID,
            "type": {"type": "string", "enum": TYPES},
            "pricing_model": {"type": "string", "enum": MODELS},
            "active": {"type": "boolean"},
            "currency": CURRENCY,
            "unit_amount": AMOUNT,
            "interval": {"type": ["string", "null"],
                         "enum": ["day", "week", "month", "year", None]},
            "lookup_key": {"type": ["string", "null"]},
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "PriceList": list_of("Price"),
    "PriceCreateRequest": {
        "type": "object",
        "required": ["product_id", "currency", "unit_amount"],
        "properties": {
            "product_id": ID,
            "currency": CURRENCY,
            "unit_amount": {"type": "integer", "minimum": 0},
            "type": {"type": "string", "enum": TYPES, "default": "one_time"},
            "pricing_model": {"type": "string", "enum": MODELS,
                              "default": "flat"},
            "interval": {"type": "string",
                         "enum": ["day", "week", "month", "year"]},
            "lookup_key": {"type": "string", "maxLength": 200},
            "metadata": METADATA,
        },
    },
    "PriceUpdateRequest": {
        "type": "object",
        "minProperties": 1,
        "properties": {
            "active": {"type": "boolean"},
            "lookup_key": {"type": "string", "maxLength": 200},
            "metadata": METADATA,
        },
    },
}

PRICE_ID = path_param("id", "Price ID", "price_9a3c")

OPERATIONS = [
    Op("get", "/prices", "list", "List prices",
       "Returns prices, newest first, optionally filtered.",
       params=[
           query("product_id", "string", "Filter by product ID",
                 "prod_2c81f0aa"),
           query("type", "string", "Filter by price type", "recurring",
                 enum=TYPES),
           query("pricing_model", "string", "Filter by pricing model", "flat",
                 enum=MODELS),
           query("active", "string", "Filter by active state (true or false)",
                 "true", enum=["true", "false"]),
           query("currency", "string", "Filter by currency (ISO 4217, "
                 "lower case)", "usd", pattern="^[a-z]{3}$"),
           query("lookup_key", "string", "Filter by lookup key", "pro_monthly"),
           limit_param("Maximum number of results (1-100)"),
       ] + cursor_params("prices"),
       response="PriceList", example=list_example(PRICE)),
    Op("post", "/prices", "create", "Create price",
       "Creates a price for a product.",
       request=body("PriceCreateRequest",
                    {"product_id": "prod_2c81f0aa", "currency": "usd",
                     "unit_amount": 4900, "type": "recurring",
                     "interval": "month"},
                    required=True, description="Price details"),
       response="Price", example=PRICE, status="201"),
    Op("get", "/prices/{id}", "get", "Get price", "Returns one price.",
       params=[PRICE_ID], response="Price", example=PRICE),
    Op("patch", "/prices/{id}", "update", "Update price",
       "Changes a price's active state, lookup key or metadata; amounts "
       "never change.",
       params=[PRICE_ID],
       request=body("PriceUpdateRequest", {"lookup_key": "pro_monthly_2026"},
                    required=True, description="Price fields to change"),
       response="Price", example=PRICE),
    Op("delete", "/prices/{id}", "archive", "Archive price",
       "Archives a price: it stays on existing subscriptions but can no "
       "longer be used for new ones.",
       params=[PRICE_ID], response="Price", example=dict(PRICE, active=False)),
]
