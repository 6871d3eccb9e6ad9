"""Webhook deliveries: the attempts to send an event to an endpoint."""
from .common import (ID, TIMESTAMP, Op, cursor_params, limit_param,
                     list_example, list_of, path_param, query)

GROUP = "webhook-deliveries"
TAG = "Webhook deliveries"
TAG_DESCRIPTION = ("A webhook delivery records each attempt to send one "
                   "event to one endpoint, with the answer received.")

STATUSES = ["pending", "succeeded", "failed"]

DELIVERY = {
    "id": "wd_7c3a9e10",
    "object": "webhook_delivery",
    "endpoint_id": "we_2b9f04e7",
    "event_id": "evt_1a2b3c4d",
    "status": "succeeded",
    "attempts": 1,
    "response_status": 200,
    "next_retry_at": None,
    "created_at": "2026-05-01T09:30:02Z",
}

SCHEMAS = {
    "WebhookDelivery": {
        "type": "object",
        "required": ["id", "object", "endpoint_id", "event_id", "status"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "webhook_delivery"},
            "endpoint_id": ID,
            "event_id": ID,
            "status": {"type": "string", "enum": STATUSES},
            "attempts": {"type": "integer", "minimum": 0},
            "response_status": {"type": ["integer", "null"]},
            "next_retry_at": {"type": ["string", "null"], "format": "date-time"},
            "created_at": TIMESTAMP,
        },
    },
    "WebhookDeliveryList": list_of("WebhookDelivery"),
}

DELIVERY_ID = path_param("id", "Webhook delivery ID", "wd_7c3a9e10")

OPERATIONS = [
    Op("get", "/webhook-deliveries", "list", "List webhook deliveries",
       "Returns delivery attempts, newest first, optionally filtered.",
       params=[query("endpoint_id", "string", "Filter by webhook endpoint ID",
                     "we_2b9f04e7"),
               query("event_id", "string", "Filter by event ID",
                     "evt_1a2b3c4d"),
               query("status", "string", "Filter by delivery status",
                     "failed", enum=STATUSES),
               limit_param("Maximum number of results (1-100)")]
       + cursor_params("deliveries"),
       response="WebhookDeliveryList", example=list_example(DELIVERY)),
    Op("get", "/webhook-deliveries/{id}", "get", "Get webhook delivery",
       "Returns one delivery attempt.", params=[DELIVERY_ID],
       response="WebhookDelivery", example=DELIVERY),
    Op("post", "/webhook-deliveries/{id}/retry", "retry",
       "Retry webhook delivery", "Sends the delivery's event again now.",
       params=[DELIVERY_ID], response="WebhookDelivery",
       example=dict(DELIVERY, status="pending", attempts=2)),
]
