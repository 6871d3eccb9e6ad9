"""Customer portal: what a customer sees and does for themself."""
from .common import (ID, TIMESTAMP, Op, body, cursor_params, limit_param,
                     list_example, path_param)
from .customers import CUSTOMER
from .invoices import INVOICE
from .subscriptions import SUBSCRIPTION

GROUP = "customer-portal"
TAG = "Customer portal"
TAG_DESCRIPTION = ("The customer portal lets a customer review invoices and "
                   "manage subscriptions. Create a session with your key, "
                   "then call the other operations with the session's token.")

SCHEMAS = {
    "CustomerPortalSession": {
        "type": "object",
        "required": ["id", "object", "customer_id", "url"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "customer_portal_session"},
            "customer_id": ID,
            "url": {"type": "string", "format": "uri"},
            "return_url": {"type": ["string", "null"], "format": "uri"},
            "expires_at": TIMESTAMP,
        },
    },
    "CustomerPortalSessionCreateRequest": {
        "type": "object",
        "required": ["customer_id"],
        "properties": {
            "customer_id": ID,
            "return_url": {"type": "string", "format": "uri"},
        },
    },
    "CustomerPortalCancelRequest": {
        "type": "object",
        "properties": {
            "at_period_end": {"type": "boolean", "default": True},
            "feedback": {"type": "string",
                         "enum": ["too_expensive", "missing_features",
                                  "switched_service", "unused", "other"]},
        },
    },
}

SUBSCRIPTION_ID = path_param("id", "Subscription ID", "sub_0e4c77d2")

# None of the portal operations belong to the client libraries' resource
# groups: they are called with a portal session, not the account's key.
OPERATIONS = [
    Op("post", "/customer-portal/sessions", "sessions-create",
       "Create customer portal session",
       "Creates a portal session for a customer and returns its address.",
       request=body("CustomerPortalSessionCreateRequest",
                    {"customer_id": "cus_4b7d9e21",
                     "return_url": "https://example.com/account"},
                    required=True),
       response="CustomerPortalSession",
       example={"id": "cps_0f1e2d3c", "object": "customer_portal_session",
                "customer_id": "cus_4b7d9e21",
                "url": "https://portal.tessaro.io/s/cps_0f1e2d3c",
                "return_url": "https://example.com/account",
                "expires_at": "2026-05-01T10:30:00Z"},
       status="201", sdk_group=False),
    Op("get", "/customer-portal/customer", "customer-get",
       "Get portal customer", "Returns the customer of the portal session.",
       response="Customer", example=CUSTOMER, sdk_group=False),
    Op("get", "/customer-portal/subscriptions", "subscriptions-list",
       "List portal subscriptions",
       "Returns the subscriptions of the portal session's customer.",
       params=[limit_param("Maximum number of results (1-100)")]
       + cursor_params("subscriptions"),
       response="SubscriptionList", example=list_example(SUBSCRIPTION),
       sdk_group=False),
    Op("get", "/customer-portal/subscriptions/{id}", "subscriptions-get",
       "Get portal subscription",
       "Returns one subscription of the portal session's customer.",
       params=[SUBSCRIPTION_ID], response="Subscription",
       example=SUBSCRIPTION, sdk_group=False),
    Op("post", "/customer-portal/subscriptions/{id}/cancel",
       "subscriptions-cancel", "Cancel portal subscription",
       "Lets the customer cancel one of their subscriptions.",
       params=[SUBSCRIPTION_ID],
       request=body("CustomerPortalCancelRequest",
                    {"at_period_end": True, "feedback": "unused"}),
       response="Subscription",
       example=dict(SUBSCRIPTION, cancel_at_period_end=True), sdk_group=False),
    Op("get", "/customer-portal/invoices", "invoices-list",
       "List portal invoices",
       "Returns the invoices of the portal session's customer.",
       params=[limit_param("Maximum number of results (1-100)")]
       + cursor_params("invoices"),
       response="InvoiceList", example=list_example(INVOICE), sdk_group=False),
    Op("get", "/customer-portal/invoices/{id}", "invoices-get",
       "Get portal invoice",
       "Returns one invoice of the portal session's customer.",
       params=[path_param("id", "Invoice ID", "inv_8f2a61c0")],
       response="Invoice", example=INVOICE, sdk_group=False),
]
