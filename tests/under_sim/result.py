# SPDX-License-Identifier: GPL-2.0-or-later
# result.py SCHEMA OBJECT: OBJECT (eurochip's --format json output) as another parser reads it,
# held against the JSON Schema in SCHEMA; then its members' names in order and each member on a
# line.
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
o = json.loads(sys.argv[2])
jsonschema.Draft202012Validator(schema).validate(o)


def shown(value):
    """None for null, lists joined by spaces, objects as compact JSON, a line end in a string as
    \\n and a backslash as \\\\ (absent members are shown as "-" below)."""
    if isinstance(value, list):
        return " ".join(str(n) for n in value)
    if isinstance(value, dict):
        return json.dumps(value, separators=(",", ":"))
    return str(value).replace("\\", "\\\\").replace("\n", "\\n")


print(" ".join(o))
for key in ("format", "version", "bits", "hex", "reads", "unstable", "verdict", "means", "compared", "different",
            "error", "message"):
    print(shown(o[key]) if key in o else "-")
