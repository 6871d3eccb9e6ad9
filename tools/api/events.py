"""Events: the record of everything that happened on the account."""
from .common import (ID, Op, limit_param, list_example,
                     list_of, path_param, query)

GROUP = "events"
TAG = "Events"
TAG_DESCRIPTION = ("An event records one change on the account; webhook "
                   "endpoints receive the events they subscribe to.")

EVENT = {
    "id": "evt_1a2b3c4d",
    "object": "event",
    "type": "invoice.paid",
    "created": 1777627800,
    "data": {"object": {"id": "inv_8f2a61c0", "object": "invoice",
                        "status": "paid"}},
    "customer_id": "cus_4b7d9e21",
    "invoice_id": "inv_8f2a61c0",
    "subscription_id": None,
    "order_id": None,
}

SCHEMAS = {
    "Event": {
        "type": "object",
        "required": ["id", "object", "type", "created", "data"],
        "properties": {
            "id": ID,
            "object": {"type": "string", "const": "event"},
            "type": {"type": "string", "example": "invoice.paid"},
            "created": {"type": "integer",
                        "description": "Creation time in Unix seconds"},
            "data": {"type": "object",
                     "description": "The object the event is about, as it "
                                    "was then"},
            "customer_id": {"type": ["string", "null"]},
            "invoice_id": {"type": ["string", "null"]},
            "subscription_id": {"type": ["string", "null"]},
            "order_id": {"type": ["string", "null"]},
        },
    },
    "EventList": list_of("Event"),
    "EventResendResult": {
        "type": "object",
        "properties": {
            "event_id": ID,
            "deliveries_created": {"type": "integer", "minimum": 0},
        },
    },
}

EVENT_ID = path_param("id", "Event ID", "evt_1a2b3c4d")

OPERATIONS = [
    Op("get", "/events", "list", "List events",
       "Returns events, newest first, optionally filtered. The cursors "
       "move along that order: `starting_after` returns the page of events "
       "that follow the given event, the older ones; `ending_before` returns "
       "the page of events just before it, the newer ones nearest to it (at "
       "most `limit`), still newest first. To follow new events, pass the "
       "newest event seen as `ending_before` and ask again at once while "
       "full pages come back.",
       params=[query("type", "string", "Filter by one event type",
                     "invoice.paid"),
               query("types", "string",
                     "Filter by several event types, separated by commas",
                     "invoice.paid,invoice.payment_failed"),
               query("customer_id", "string", "Filter by customer ID",
                     "cus_4b7d9e21"),
               query("invoice_id", "string", "Filter by invoice ID",
                     "inv_8f2a61c0"),
               query("subscription_id", "string", "Filter by subscription ID",
                     "sub_0e4c77d2"),
               query("order_id", "string", "Filter by order ID", "ord_77aa"),
               query("created_gte", "number",
                     "Created at or after this Unix time", 1767225600,
                     nullable=True, minimum=0),
               query("created_lte", "number",
                     "Created at or before this Unix time", 1798761599,
                     nullable=True, minimum=0),
               limit_param("Maximum number of results (1-100)")]
       + [query("starting_after", "string",
                "Cursor: return the older events that follow this ID",
                "obj_100"),
          query("ending_before", "string",
                "Cursor: return the newer events just before this ID",
                "obj_200")],
       response="EventList", example=list_example(EVENT)),
    Op("get", "/events/{id}", "get", "Get event", "Returns one event.",
       params=[EVENT_ID], response="Event", example=EVENT),
    Op("post", "/events/{id}/resend", "resend", "Resend event",
       "Sends the event again to every endpoint that subscribes to its type.",
       params=[EVENT_ID], response="EventResendResult",
       example={"event_id": "evt_1a2b3c4d", "deliveries_created": 1}),
]
