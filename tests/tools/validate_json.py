#!/usr/bin/env python3
"""Validates JSON documents against one of the schemas of docs/schema.

validate_json.py SCHEMA_DIR SCHEMA_FILE DOCUMENT...
Every schema of SCHEMA_DIR is known by its $id, so the $refs between them resolve.
"""
import json
import pathlib
import sys

import jsonschema
from referencing import Registry, Resource


def main(schema_dir, schema_file, documents):
    schemas = [json.loads(p.read_text()) for p in sorted(pathlib.Path(schema_dir).glob("*.schema.json"))]
    registry = Registry().with_resources((s["$id"], Resource.from_contents(s)) for s in schemas)
    schema = json.loads(pathlib.Path(schema_dir, schema_file).read_text())
    validator = jsonschema.Draft202012Validator(schema, registry=registry)
    failed = False
    for document in documents:
        for error in validator.iter_errors(json.loads(pathlib.Path(document).read_text())):
            failed = True
            print(f"{document}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
