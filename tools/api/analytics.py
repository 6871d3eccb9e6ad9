"""Analytics: revenue figures computed from billing data."""
from .common import AMOUNT, CURRENCY, Op, query

GROUP = "analytics"
TAG = "Analytics"
TAG_DESCRIPTION = "Revenue figures: monthly recurring revenue and revenue over time."

SCHEMAS = {
    "MrrSummary": {
        "type": "object",
        "properties": {
            "as_of_date": {"type": "string", "format": "date"},
            "currency": CURRENCY,
            "mrr": AMOUNT,
            "new_mrr": AMOUNT,
            "expansion_mrr": AMOUNT,
            "churned_mrr": AMOUNT,
            "active_subscriptions": {"type": "integer", "minimum": 0},
        },
    },
    "RevenueTimeSeries": {
        "type": "object",
        "properties": {
            "granularity": {"type": "string", "enum": ["day", "week", "month"]},
            "currency": CURRENCY,
            "points": {
                "type": "array",
                "items": {
                    "type": "object",
                    "properties": {
                        "date": {"type": "string", "format": "date"},
                        "revenue": AMOUNT,
                    },
                },
            },
        },
    },
}

OPERATIONS = [
    Op("get", "/analytics/revenue/mrr-summary", "revenue-mrr-summary",
       "Get MRR summary",
       "Returns monthly recurring revenue and its movements on a date.",
       params=[query("asOfDate", "string",
                     "Date of the summary (ISO 8601), today when left out",
                     "2026-05-01", format="date")],
       response="MrrSummary",
       example={"as_of_date": "2026-05-01", "currency": "usd", "mrr": 1250000,
                "new_mrr": 84000, "expansion_mrr": 12000, "churned_mrr": 9000,
                "active_subscriptions": 118},
       sdk_group=False),
    Op("get", "/analytics/revenue/time-series", "revenue-time-series",
       "Get revenue time series",
       "Returns revenue per day, week or month between two dates.",
       params=[query("startDate", "string", "Start date (ISO 8601)",
                     "2026-01-01", required=True, format="date"),
               query("endDate", "string", "End date (ISO 8601)", "2026-04-30",
                     required=True, format="date"),
               query("granularity", "string", "Time granularity for data points",
                     "month", enum=["day", "week", "month"], default="day")],
       response="RevenueTimeSeries",
       example={"granularity": "month", "currency": "usd",
                "points": [{"date": "2026-01-01", "revenue": 1180000},
                           {"date": "2026-02-01", "revenue": 1214000}]},
       sdk_group=False),
]
