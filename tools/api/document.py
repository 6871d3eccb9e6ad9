"""The document around the operations: info, environments, servers,
security schemes and the schemas every resource shares."""
from .common import API_VERSION

DESCRIPTION = """The Tessaro API lets you bill customers and take payments: \
customers, invoices, products and prices, subscriptions, checkout and cart \
sessions, payment links, payment intents, refunds, credit notes, webhook \
endpoints and deliveries, events, entitlements, transactions and analytics.

All requests and answers are JSON. Authenticate with your secret API key in \
the `x-api-key` header, or with an OAuth 2 access token as a bearer token. \
Send the API version you built against in the `Tessaro-Version` header \
(currently `2026-05-01`).

List answers are JSON arrays. They are paginated either with `limit` and \
`offset` (or `page`) or with the cursors `starting_after` and \
`ending_before`; `limit` takes 1 to 100 and defaults to 20. The headers \
`X-Total-Count` and `X-Has-More` tell how many results match and whether \
more follow this page.

Errors come back with a 4xx or 5xx status and a JSON body holding an \
`error` object with a machine-readable `code` and a human-readable \
`message`.

## Client libraries

The `tessaro` command-line client ships with this description built in: \
every operation below is a command (`tessaro invoices list --limit 10`). \
Install it from the release packages, or build it from source with CMake."""

TAG_GROUPS = [
    {"name": "Billing",
     "tags": ["Invoices", "Products", "Prices", "Subscriptions", "Credit notes"]},
    {"name": "Payments",
     "tags": ["Payment intents", "Refunds", "Payment links", "Transactions"]},
    {"name": "Commerce", "tags": ["Checkout sessions", "Cart sessions"]},
    {"name": "Customers",
     "tags": ["Customers", "Customer portal", "Customer meters", "Entitlements"]},
    {"name": "Developers",
     "tags": ["Webhook endpoints", "Webhook deliveries", "Events"]},
    {"name": "Reporting", "tags": ["Analytics"]},
]

STAGING_URL = "https://api.staging.tessaro.io"
PRODUCTION_URL = "https://api.tessaro.io"
MOCK_URL = "http://127.0.0.1:4010"

ENVIRONMENTS = [
    {"name": "staging", "url": STAGING_URL, "mode": "test",
     "keyKinds": ["test secret key (tsr_test_...)", "OAuth access token"]},
    {"name": "production", "url": PRODUCTION_URL, "mode": "live",
     "keyKinds": ["live secret key (tsr_live_...)", "OAuth access token"]},
    {"name": "mock", "url": MOCK_URL, "mode": "mock",
     "keyKinds": ["any non-empty key"]},
]

SERVERS = [
    {"url": STAGING_URL, "description": "Staging (test mode)"},
    {"url": PRODUCTION_URL, "description": "Production (live mode)"},
    {"url": MOCK_URL,
     "description": "Local mock server serving this description (see ./demo)"},
]

SCOPES = {
    "read": "Read all resources of the account",
    "write": "Create and change resources",
    "billing": "Manage invoices, subscriptions and credit notes",
    "payments": "Create, capture and refund payments",
    "webhooks": "Manage webhook endpoints and deliveries",
}

SECURITY_SCHEMES = {
    "ApiKeyAuth": {
        "type": "apiKey",
        "in": "header",
        "name": "x-api-key",
        "description": "Your secret API key. Keys for test mode start with "
                       "tsr_test_, keys for live mode with tsr_live_.",
    },
    "BearerAuth": {
        "type": "http",
        "scheme": "bearer",
        "description": "An OAuth 2 access token sent as a bearer token.",
    },
    "OAuth2": {
        "type": "oauth2",
        "description": "OAuth 2 authorization code flow for applications "
                       "acting for a Tessaro account.",
        "flows": {
            "authorizationCode": {
                "authorizationUrl": "https://dashboard.tessaro.io/oauth/authorize",
                "tokenUrl": "https://api.tessaro.io/oauth/token",
                "refreshUrl": "https://api.tessaro.io/oauth/token",
                "scopes": SCOPES,
            }
        },
    },
}

SECURITY = [
    {"ApiKeyAuth": []},
    {"BearerAuth": []},
    {"OAuth2": sorted(SCOPES)},
]

SCHEMAS = {
    "Error": {
        "type": "object",
        "required": ["error"],
        "properties": {
            "error": {
                "type": "object",
                "required": ["code", "message"],
                "properties": {
                    "code": {"type": "string",
                             "description": "Machine-readable error code"},
                    "message": {"type": "string",
                                "description": "Human-readable explanation"},
                    "param": {"type": "string",
                              "description": "The parameter the error is about"},
                    "request_id": {"type": "string"},
                },
            }
        },
    },
}


# Headers of every list response, defined once under components/headers.
HEADERS = {
    "X-Total-Count": {
        "description": "Number of results matching the filters",
        "schema": {"type": "integer", "minimum": 0, "example": 1},
    },
    "X-Has-More": {
        "description": "Whether more results follow this page",
        "schema": {"type": "boolean", "example": False},
    },
}

LIST_HEADERS = {name: {"$ref": "#/components/headers/" + name} for name in HEADERS}


def error_response(description, code, message):
    return {
        "description": description,
        "content": {"application/json": {
            "schema": {"$ref": "#/components/schemas/Error"},
            "example": {"error": {"code": code, "message": message,
                                  "request_id": "req_5c1e0b7a"}},
        }},
    }


# The error answers that many operations share, defined once under
# components/responses and referenced by status from each operation.
RESPONSES = {
    "BadRequest": error_response(
        "The request is malformed or a parameter is invalid",
        "invalid_request", "limit must be between 1 and 100"),
    "Unauthorized": error_response(
        "No valid credential was sent", "unauthorized", "Invalid API key"),
    "NotFound": error_response(
        "No such object", "not_found", "No such object: id_123"),
    "ValidationError": error_response(
        "The request body failed validation", "validation_error",
        "customer_id is required"),
}


def response_ref(name):
    if name not in RESPONSES:
        raise SystemExit("no shared response " + name)
    return {"$ref": "#/components/responses/" + name}


def assemble(tags, schemas, paths):
    return {
        "openapi": "3.1.0",
        "info": {
            "title": "Tessaro API",
            "version": API_VERSION,
            "description": DESCRIPTION,
            "contact": {"name": "Tessaro developer support",
                        "url": "https://tessaro.io/support",
                        "email": "developers@tessaro.io"},
            "license": {"name": "Proprietary",
                        "url": "https://tessaro.io/legal/api-terms"},
            "x-logo": {"url": "https://tessaro.io/assets/logo.svg",
                       "altText": "Tessaro"},
        },
        "x-tagGroups": TAG_GROUPS,
        "x-environments": ENVIRONMENTS,
        "servers": SERVERS,
        "security": SECURITY,
        "webhooks": {},
        "components": {
            "securitySchemes": SECURITY_SCHEMES,
            "schemas": schemas,
            "parameters": {},
            "responses": RESPONSES,
            "headers": HEADERS,
        },
        "tags": tags,
        "paths": paths,
    }
