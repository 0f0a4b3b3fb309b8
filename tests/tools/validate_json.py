#!/usr/bin/env python3
"""Validates JSON documents of fabric-sim against the schemas of docs/schema.

    validate_json.py SCHEMA_DIR SCHEMA DOCUMENT...

SCHEMA is a file name in SCHEMA_DIR (run.schema.json); every schema of the
directory is known by its $id, so that they can $ref one another.
"""
import json
import pathlib
import sys

import jsonschema
from referencing import Registry, Resource


def main():
    schema_dir = pathlib.Path(sys.argv[1])
    resources = []
    for path in sorted(schema_dir.glob("*.schema.json")):
        contents = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(contents)
        resources.append((contents["$id"], Resource.from_contents(contents)))
    registry = Registry().with_resources(resources)
    schema = json.loads((schema_dir / sys.argv[2]).read_text())
    validator = jsonschema.Draft202012Validator(schema, registry=registry)
    failed = 0
    for document in sys.argv[3:]:
        errors = list(validator.iter_errors(json.loads(pathlib.Path(document).read_text())))
        for error in errors[:10]:
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{document}: /{where}: {error.message}")
        failed += bool(errors)
    print(f"{len(sys.argv) - 3 - failed} of {len(sys.argv) - 3} documents valid against {sys.argv[2]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
