"""Customer meters: a customer's usage on a metered price."""
from .common import ID, TIMESTAMP, Op, list_example, list_of, path_param, query

GROUP = "customer-meters"
TAG = "Customer meters"
TAG_DESCRIPTION = ("A customer meter holds one customer's usage of one "
                   "meter in the current billing period.")

METER = {
    "object": "customer_meter",
    "customer_id": "5f0c8a52-3d2e-4b8f-9a61-0c7d2e4b1a93",
    "meter_id": "9b2e4c71-8d3f-4a5b-b6c7-1e2f3a4b5c6d",
    "meter_name": "API calls",
    "consumed_units": 18250,
    "credited_units": 20000,
    "balance": 1750,
    "period_start": "2026-05-01T00:00:00Z",
    "period_end": "2026-06-01T00:00:00Z",
}

SCHEMAS = {
    "CustomerMeter": {
        "type": "object",
        "required": ["customer_id", "meter_id"],
        "properties": {
            "object": {"type": "string", "const": "customer_meter"},
            "customer_id": ID,
            "meter_id": ID,
            "meter_name": {"type": "string"},
            "consumed_units": {"type": "number", "minimum": 0},
            "credited_units": {"type": "number", "minimum": 0},
            "balance": {"type": "number"},
            "period_start": TIMESTAMP,
            "period_end": TIMESTAMP,
        },
    },
    "CustomerMeterList": list_of("CustomerMeter"),
}

OPERATIONS = [
    Op("get", "/customer-meters", "list", "List customer meters",
       "Returns the meters of one customer with their usage this period.",
       params=[query("customer_id", "string", "Customer UUID (required)",
                     METER["customer_id"], required=True),
               query("meter_id", "string", "Only this meter (UUID)",
                     METER["meter_id"])],
       response="CustomerMeterList", example=list_example(METER),
       sdk_group=False),
    Op("get", "/customer-meters/{customer_id}/{meter_id}", "get",
       "Get customer meter",
       "Returns one customer's usage of one meter this period.",
       params=[path_param("customer_id", "Customer UUID", METER["customer_id"]),
               path_param("meter_id", "Meter UUID", METER["meter_id"])],
       response="CustomerMeter", example=METER),
]
