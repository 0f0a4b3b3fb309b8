#!/usr/bin/python3
"""Validates JSON documents of fabric-sim against the schemas of docs/schema.

    validate_json.py SCHEMA_DIR SCHEMA DOCUMENT...

SCHEMA is a file name in SCHEMA_DIR (run.schema.json); every schema of the
directory is known by its $id, so that they can $ref one another.

Written for the jsonschema of Debian 12 (python3-jsonschema 4.10, run by
/usr/bin/python3), which resolves references through a RefResolver and its
store; jsonschema 4.18 and later take a `referencing` registry instead.
"""
import json
import pathlib
import sys

import jsonschema


def validator_for(schema, schemas_by_id):
    try:
        from referencing import Registry, Resource
    except ImportError:
        resolver = jsonschema.RefResolver.from_schema(schema, store=schemas_by_id)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)
    registry = Registry().with_resources(
        (schema_id, Resource.from_contents(contents)) for schema_id, contents in schemas_by_id.items())
    return jsonschema.Draft202012Validator(schema, registry=registry)


def main():
    schema_dir = pathlib.Path(sys.argv[1])
    schemas_by_id = {}
    for path in sorted(schema_dir.glob("*.schema.json")):
        contents = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(contents)
        schemas_by_id[contents["$id"]] = contents
    schema = json.loads((schema_dir / sys.argv[2]).read_text())
    validator = validator_for(schema, schemas_by_id)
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
