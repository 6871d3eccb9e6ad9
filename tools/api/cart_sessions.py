"""Cart sessions: carts that a storefront builds before checkout."""
from .common import (AMOUNT, CURRENCY, ID, METADATA, TIMESTAMP, Op, body,
                     path_param)

GROUP = "cart-sessions"
TAG = "Cart sessions"
TAG_DESCRIPTION = ("A cart session collects line items, add-ons and a "
                   "discount code, then converts into a checkout session.")

LINE = {"id": "cli_0a9d", "price_id": "price_9a3c", "quantity": 2,
        "amount": 9800}

CART = {
    "id": "cart_3e6f12c4",
    "object": "cart_session",
    "status": "open",
    "customer_id": "cus_4b7d9e21",
    "currency": "usd",
    "line_items": [LINE],
    "add_ons": [],
    "discount_code": None,
    "amount_subtotal": 9800,
    "amount_total": 9800,
    "created_at": "2026-05-01T09:30:00Z",
}

SCHEMAS = {
    "CartLineItem": {
        "type": "object",
        "required": ["id", "price_id", "quantity"],
        "properties": {
            "id": ID,
            "price_id": ID,
            "quantity": {"type": "integer", "minimum": 1},
            "amount": AMOUNT,
        },
    },
    "CartSession": {
        "type": "object",
        "required": ["id", "object", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "cart_session"},
            "status": {"type": "string",
                       "enum": ["open", "converted", "abandoned"]},
            "customer_id": {"type": ["string", "null"]},
            "currency": CURRENCY,
            "line_items": {"type": "array",
                           "items": {"$ref": "#/components/schemas/CartLineItem"}},
            "add_ons": {"type": "array", "items": {"type": "string"}},
            "discount_code": {"type": ["string", "null"]},
            "amount_subtotal": AMOUNT,
            "amount_total": AMOUNT,
            "created_at": TIMESTAMP,
        },
    },
    "CartSessionCreateRequest": {
        "type": "object",
        "properties": {
            "customer_id": ID,
            "currency": CURRENCY,
            "metadata": METADATA,
        },
    },
    "CartLineItemInput": {
        "type": "object",
        "required": ["price_id"],
        "properties": {
            "price_id": ID,
            "quantity": {"type": "integer", "minimum": 1, "default": 1},
        },
    },
    "CartLineItemUpdateRequest": {
        "type": "object",
        "required": ["quantity"],
        "properties": {"quantity": {"type": "integer", "minimum": 1}},
    },
    "CartAddOnToggleRequest": {
        "type": "object",
        "required": ["add_on_id"],
        "properties": {
            "add_on_id": ID,
            "enabled": {"type": "boolean", "default": True},
        },
    },
    "CartDiscountCodeRequest": {
        "type": "object",
        "required": ["code"],
        "properties": {"code": {"type": "string", "minLength": 1,
                                "maxLength": 64}},
    },
    "CartConversion": {
        "type": "object",
        "properties": {
            "cart_session_id": ID,
            "checkout_session_id": ID,
            "url": {"type": "string", "format": "uri"},
        },
    },
}

CART_ID = path_param("id", "Cart session ID", "cart_3e6f12c4")

OPERATIONS = [
    Op("post", "/cart-sessions", "create", "Create cart session",
       "Creates an empty cart.",
       request=body("CartSessionCreateRequest", {"currency": "usd"}),
       response="CartSession", example=CART, status="201"),
    Op("get", "/cart-sessions/{id}", "get", "Get cart session",
       "Returns one cart with its line items and totals.", params=[CART_ID],
       response="CartSession", example=CART),
    Op("post", "/cart-sessions/{id}/line-items", "add-line-item",
       "Add cart line item",
       "Adds a price to the cart, or raises its quantity when present.",
       params=[CART_ID],
       request=body("CartLineItemInput", {"price_id": "price_9a3c",
                                          "quantity": 2}),
       response="CartSession", example=CART),
    # The id parameter carries no description on purpose: its flag's usage
    # text stays empty in help.
    Op("patch", "/cart-sessions/{id}/line-items/{lineId}", "update-line-item",
       "Update cart line item", "Changes the quantity of one cart line item.",
       params=[path_param("id", None, "cart_3e6f12c4"),
               path_param("lineId",
                          "Cart line item id (the `id` field returned on "
                          "`cart_session.line_items[]`).", "cli_0a9d")],
       request=body("CartLineItemUpdateRequest", {"quantity": 3}),
       response="CartSession", example=CART),
    Op("delete", "/cart-sessions/{id}/line-items/{lineId}", "remove-line-item",
       "Remove cart line item", "Removes one line item from the cart.",
       params=[CART_ID, path_param("lineId", "Cart line item ID", "cli_0a9d")],
       response="CartSession", example=dict(CART, line_items=[])),
    Op("post", "/cart-sessions/{id}/add-ons", "toggle-add-on",
       "Toggle cart add-on", "Adds or removes an add-on of the cart.",
       params=[CART_ID],
       request=body("CartAddOnToggleRequest", {"add_on_id": "addon_gift_wrap",
                                               "enabled": True}),
       response="CartSession", example=CART),
    Op("post", "/cart-sessions/{id}/discount-code", "apply-discount-code",
       "Apply cart discount code", "Applies a discount code to the cart.",
       params=[CART_ID],
       request=body("CartDiscountCodeRequest", {"code": "SPRING10"}),
       response="CartSession", example=dict(CART, discount_code="SPRING10")),
    Op("post", "/cart-sessions/{id}/convert", "convert",
       "Convert cart to checkout",
       "Turns the cart into a checkout session and returns its address.",
       params=[CART_ID], response="CartConversion",
       example={"cart_session_id": "cart_3e6f12c4",
                "checkout_session_id": "cs_71d0e5b3",
                "url": "https://checkout.tessaro.io/c/cs_71d0e5b3"}),
]
