"""Products: the goods and services an account sells."""
from .common import (ID, METADATA, TIMESTAMP, Op, body, limit_param,
                     list_example, list_of, path_param, query)

GROUP = "products"
TAG = "Products"
TAG_DESCRIPTION = ("Products describe what you sell. Prices attach amounts "
                   "and billing intervals to a product.")

PRODUCT = {
    "id": "prod_2c81f0aa",
    "object": "product",
    "name": "Pro plan",
    "description": "Everything in Basic, plus priority support",
    "active": True,
    "metadata": {},
    "created_at": "2026-04-12T08:00:00Z",
}

SCHEMAS = {
    "Product": {
        "type": "object",
        "required": ["id", "object", "name", "active"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "product"},
            "name": {"type": "string"},
            "description": {"type": ["string", "null"]},
            "active": {"type": "boolean"},
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "ProductList": list_of("Product"),
    "ProductCreateRequest": {
        "type": "object",
        "required": ["name"],
        "properties": {
            "name": {"type": "string", "minLength": 1, "maxLength": 250},
            "description": {"type": "string", "maxLength": 2000},
            "active": {"type": "boolean", "default": True},
            "metadata": METADATA,
        },
    },
    "ProductUpdateRequest": {
        "type": "object",
        "minProperties": 1,
        "properties": {
            "name": {"type": "string", "minLength": 1, "maxLength": 250},
            "description": {"type": "string", "maxLength": 2000},
            "active": {"type": "boolean"},
            "metadata": METADATA,
        },
    },
}

PRODUCT_ID = path_param("id", "Product ID", "prod_2c81f0aa")

OPERATIONS = [
    Op("get", "/products", "list", "List products",
       "Returns the products of the account, page by page.",
       params=[
           query("page", "integer", "Page number, starting at 1", 1,
                 minimum=1, default=1),
           limit_param("Products per page (1-100)"),
           query("search", "string", "Search product names and descriptions",
                 "pro"),
       ],
       response="ProductList", example=list_example(PRODUCT)),
    Op("post", "/products", "create", "Create product",
       "Creates a product.",
       request=body("ProductCreateRequest", {"name": "Pro plan"}, required=True,
                    description="Product details"),
       response="Product", example=PRODUCT, status="201"),
    Op("get", "/products/{id}", "get", "Get product",
       "Returns one product.", params=[PRODUCT_ID],
       response="Product", example=PRODUCT),
    Op("patch", "/products/{id}", "update", "Update product",
       "Changes a product's name, description, status or metadata.",
       params=[PRODUCT_ID],
       request=body("ProductUpdateRequest", {"active": False}, required=True,
                    description="Product fields to change"),
       response="Product", example=dict(PRODUCT, active=False)),
]
