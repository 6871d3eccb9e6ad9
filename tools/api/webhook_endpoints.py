"""Webhook endpoints: addresses that receive event notifications."""
from .common import (ID, METADATA, TIMESTAMP, Op, body, limit_param,
                     list_example, list_of, offset_param, path_param, query)

GROUP = "webhook-endpoints"
TAG = "Webhook endpoints"
TAG_DESCRIPTION = ("A webhook endpoint is an HTTPS address that receives a "
                   "signed POST for each event of the types it subscribes to.")

STATUSES = ["enabled", "disabled"]

ENDPOINT = {
    "id": "we_2b9f04e7",
    "object": "webhook_endpoint",
    "url": "https://example.com/hooks/tessaro",
    "status": "enabled",
    "enabled_events": ["invoice.paid", "invoice.payment_failed"],
    "description": "Production listener",
    "metadata": {},
    "created_at": "2026-03-15T11:00:00Z",
}

EVENT_TYPES = {"type": "array", "minItems": 1,
               "items": {"type": "string", "example": "invoice.paid"},
               "description": "Event types to send; [\"*\"] for all"}

SCHEMAS = {
    "WebhookEndpoint": {
        "type": "object",
        "required": ["id", "object", "url", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "webhook_endpoint"},
            "url": {"type": "string", "format": "uri"},
            "status": {"type": "string", "enum": STATUSES},
            "enabled_events": {"type": "array", "items": {"type": "string"}},
            "description": {"type": ["string", "null"]},
            "metadata": METADATA,
            "created_at": TIMESTAMP,
        },
    },
    "WebhookEndpointList": list_of("WebhookEndpoint"),
    "WebhookEndpointCreateRequest": {
        "type": "object",
        "properties": {
            "url": {"type": "string", "format": "uri"},
            "enabled_events": EVENT_TYPES,
            "description": {"type": "string", "maxLength": 500},
            "metadata": METADATA,
        },
    },
    "WebhookEndpointUpdateRequest": {
        "type": "object",
        "properties": {
            "url": {"type": "string", "format": "uri"},
            "enabled_events": EVENT_TYPES,
            "status": {"type": "string", "enum": STATUSES},
            "description": {"type": "string", "maxLength": 500},
            "metadata": METADATA,
        },
    },
    "WebhookEndpointDeleted": {
        "type": "object",
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "webhook_endpoint"},
            "deleted": {"type": "boolean", "const": True},
        },
    },
    "WebhookEndpointSecret": {
        "type": "object",
        "properties": {
            "id": ID,
            "secret": {"type": "string",
                       "description": "The new signing secret; shown once"},
            "previous_secret_expires_at": TIMESTAMP,
        },
    },
}

ENDPOINT_ID = path_param("id", "Webhook endpoint ID", "we_2b9f04e7")

OPERATIONS = [
    Op("get", "/webhook-endpoints", "list", "List webhook endpoints",
       "Returns the webhook endpoints of the account.",
       params=[query("status", "string", "Filter by endpoint status",
                     "enabled", enum=STATUSES),
               limit_param("Maximum number of results (1-100)"),
               offset_param("Number of results to skip")],
       response="WebhookEndpointList", example=list_example(ENDPOINT)),
    Op("post", "/webhook-endpoints", "create", "Create webhook endpoint",
       "Registers an HTTPS address to receive events.",
       request=body("WebhookEndpointCreateRequest",
                    {"url": "https://example.com/hooks/tessaro",
                     "enabled_events": ["invoice.paid"]}),
       response="WebhookEndpoint", example=ENDPOINT, status="201"),
    Op("get", "/webhook-endpoints/{id}", "get", "Get webhook endpoint",
       "Returns one webhook endpoint.", params=[ENDPOINT_ID],
       response="WebhookEndpoint", example=ENDPOINT),
    Op("patch", "/webhook-endpoints/{id}", "update", "Update webhook endpoint",
       "Changes a webhook endpoint's address, events or status.",
       params=[ENDPOINT_ID],
       request=body("WebhookEndpointUpdateRequest", {"status": "disabled"}),
       response="WebhookEndpoint", example=dict(ENDPOINT, status="disabled")),
    Op("delete", "/webhook-endpoints/{id}", "delete", "Delete webhook endpoint",
       "Deletes a webhook endpoint; no further events are sent to it.",
       params=[ENDPOINT_ID], response="WebhookEndpointDeleted",
       example={"id": "we_2b9f04e7", "object": "webhook_endpoint",
                "deleted": True}),
    Op("post", "/webhook-endpoints/{id}/rotate-secret", "rotate-secret",
       "Rotate webhook endpoint secret",
       "Issues a new signing secret; the old one stays valid for 24 hours.",
       params=[ENDPOINT_ID], response="WebhookEndpointSecret",
       example={"id": "we_2b9f04e7", "secret": "whsec_example0000",
                "previous_secret_expires_at": "2026-05-02T09:30:00Z"}),
]
