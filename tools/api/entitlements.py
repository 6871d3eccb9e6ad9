"""Entitlements: the benefits a customer's purchases grant."""
from .common import (ID, TIMESTAMP, Op, limit_param, list_example, list_of,
                     offset_param, query)

GROUP = "entitlements"
TAG = "Entitlements"
TAG_DESCRIPTION = ("An entitlement is a benefit (a feature, a licence key, "
                   "credits) granted to a customer by a subscription or "
                   "purchase.")

CUSTOMER_UUID = "5f0c8a52-3d2e-4b8f-9a61-0c7d2e4b1a93"

ENTITLEMENT = {
    "id": "ent_8d7c6b5a",
    "object": "entitlement",
    "customer_id": CUSTOMER_UUID,
    "benefit_key": "priority_support",
    "benefit_type": "feature",
    "category": "support",
    "source": "sub_0e4c77d2",
    "expires_at": None,
    "created_at": "2026-02-01T00:00:00Z",
}

SCHEMAS = {
    "Entitlement": {
        "type": "object",
        "required": ["id", "object", "customer_id", "benefit_key"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "entitlement"},
            "customer_id": ID,
            "benefit_key": {"type": "string"},
            "benefit_type": {"type": "string",
                             "enum": ["feature", "license_key", "credits",
                                      "download"]},
            "category": {"type": "string"},
            "source": {"type": "string",
                       "description": "The subscription or order granting it"},
            "expires_at": {"type": ["string", "null"], "format": "date-time"},
            "created_at": TIMESTAMP,
        },
    },
    "EntitlementList": list_of("Entitlement"),
    "EntitlementCheck": {
        "type": "object",
        "required": ["customer_id", "benefit_key", "entitled"],
        "properties": {
            "customer_id": ID,
            "benefit_key": {"type": "string"},
            "entitled": {"type": "boolean"},
            "entitlement_id": {"type": ["string", "null"]},
        },
    },
}

CUSTOMER_PARAM = dict(query("customer_id", "string", "Customer UUID (required)",
                            CUSTOMER_UUID, required=True))

OPERATIONS = [
    Op("get", "/entitlements", "list", "List entitlements",
       "Returns the entitlements of one customer.",
       params=[CUSTOMER_PARAM,
               query("include_expired", "boolean",
                     "Include expired entitlements", True, nullable=True,
                     default=False),
               query("benefit_type", "string", "Filter by benefit type",
                     "feature"),
               query("category", "string", "Filter by category", "support"),
               limit_param("Maximum results (1-100)"),
               offset_param("Results to skip")],
       response="EntitlementList", example=list_example(ENTITLEMENT)),
    Op("get", "/entitlements/check", "check", "Check entitlement",
       "Tells whether a customer holds a benefit now.",
       params=[CUSTOMER_PARAM,
               query("benefit_key", "string", "Benefit key to check "
                     "(required)", "priority_support", required=True)],
       response="EntitlementCheck",
       example={"customer_id": CUSTOMER_UUID, "benefit_key": "priority_support",
                "entitled": True, "entitlement_id": "ent_8d7c6b5a"}),
]
