"""Building blocks for the API description source.

Each resource group module in this folder describes its operations with the
helpers below; gen_api_json.py assembles the modules into one OpenAPI 3.1
document. Everything here returns plain dicts and lists, in the member order
the document shows them.
"""

API_VERSION = "2026-05-01"


def ref(schema_name):
    """A reference to a schema under components.schemas."""
    return {"$ref": "#/components/schemas/" + schema_name}


def path_param(name="id", description=None, example="id_123"):
    """A required string path parameter. Leave description None to omit it."""
    param = {"name": name, "in": "path", "required": True}
    if description is not None:
        param["description"] = description
    param["schema"] = {"type": "string", "example": example}
    return param


def query(name, type_, description, example, required=False, nullable=False,
          **schema_details):
    """A query parameter of one of the four scalar types.

    nullable=True writes the type as [type_, "null"], base type first, so a
    reader that takes the first entry of the list sees the base type.
    """
    schema = {"type": [type_, "null"] if nullable else type_}
    schema.update(schema_details)
    schema["example"] = example
    param = {"name": name, "in": "query", "required": required,
             "description": description, "schema": schema}
    return param


def limit_param(description="Maximum number of results (1-100)", type_="integer",
                nullable=False):
    return query("limit", type_, description, 10, nullable=nullable,
                 minimum=1, maximum=100, default=20)


def offset_param(description="Number of results to skip", type_="integer",
                 nullable=True):
    return query("offset", type_, description, 0, nullable=nullable,
                 minimum=0, default=0)


def cursor_params(noun):
    """The starting_after / ending_before pair of cursor-paginated lists."""
    return [
        query("starting_after", "string",
              "Cursor: return %s after this ID" % noun, "obj_100"),
        query("ending_before", "string",
              "Cursor: return %s before this ID" % noun, "obj_200"),
    ]


def body(schema_name, example, required=False, description=None):
    """A JSON request body. Only the CLI-relevant members are read by tessaro:
    description and required."""
    rb = {}
    if description is not None:
        rb["description"] = description
    rb["required"] = required
    rb["content"] = {
        "application/json": {"schema": ref(schema_name), "example": example}
    }
    return rb


class Op:
    """One API operation: the command `tessaro <group> <name>`."""

    def __init__(self, method, path, name, summary, description, params=(),
                 request=None, response=None, example=None, status="200",
                 deprecated=False, sdk_group=True, errors=None):
        self.method = method
        self.path = path
        self.name = name
        self.summary = summary
        self.description = description
        self.params = list(params)
        self.request = request
        self.response = response
        self.example = example
        self.status = status
        self.deprecated = deprecated
        self.sdk_group = sdk_group
        self.errors = errors


def list_of(item_schema):
    """Schema of a list answer: a JSON array of item_schema objects. The
    paging facts travel in the X-Total-Count and X-Has-More headers, so the
    body stays a plain list that prints as a table."""
    return {"type": "array", "items": ref(item_schema)}


def list_example(item):
    return [item]


# Field schemas used across resources.
ID = {"type": "string"}
TIMESTAMP = {"type": "string", "format": "date-time"}
CURRENCY = {"type": "string", "pattern": "^[a-z]{3}$", "example": "usd"}
AMOUNT = {"type": "integer", "description": "Amount in the currency's minor unit"}
METADATA = {"type": "object", "additionalProperties": {"type": "string"},
            "description": "Key-value pairs for your own use"}
