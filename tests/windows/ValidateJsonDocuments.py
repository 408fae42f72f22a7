#!/usr/bin/python3
"""Validates every rtm --json document the suite kept against docs/schema (draft 2020-12), with
the distribution's jsonschema: a document that does not follow its command's schema, a top-level
"clean" that disagrees with the exit status, or no document at all fails the test.

usage: ValidateJsonDocuments.py SCHEMA_FOLDER DOCUMENT_FOLDER
"""
import json
import pathlib
import sys

from jsonschema import Draft202012Validator, RefResolver

# The schema file of each "command" a document names; null is a command line naming none.
SCHEMA_OF = {
    "check": "rtm-check", "explain": "rtm-explain", "load": "rtm-load", "list": "rtm-list",
    "setting": "rtm-setting", "version": "rtm-version", "hosts": "rtm-hosts",
    "--version": "rtm-tool-version", "fix": "rtm-fix", "ini": "rtm-ini", None: "rtm-error",
}


def main(schema_folder, document_folder):
    schemas = {}
    for path in sorted(pathlib.Path(schema_folder).glob("*.schema.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        Draft202012Validator.check_schema(schema)
        schemas[schema["$id"]] = schema
    # References between the files are by file name, resolved from the store, never fetched.
    base = pathlib.Path(schema_folder).resolve().as_uri() + "/"
    store = {base + name: schema for name, schema in schemas.items()}
    store.update(schemas)
    records = sorted(pathlib.Path(document_folder).glob("*.json"))
    if not records:
        print(f"no rtm --json documents in {document_folder}: run the rtm tests first")
        return 1
    failures = 0
    seen = {}
    for record_path in records:
        record = json.loads(record_path.read_text(encoding="utf-8"))
        document = record["document"]
        command = document.get("command")
        name = SCHEMA_OF.get(command)
        problems = []
        if name is None or name + ".schema.json" not in schemas:
            problems.append(f"no schema for command {command!r}")
        else:
            schema = schemas[name + ".schema.json"]
            resolver = RefResolver(base + name + ".schema.json", schema, store=store)
            validator = Draft202012Validator(schema, resolver=resolver)
            if not validator.is_valid(document):
                # Said against the alternative the document means: its help, its error, or its
                # answer, so that the message names the member that is wrong.
                branch = ({"$ref": "rtm-common.schema.json#/$defs/helpDocument"} if "help" in document
                          else {"$ref": "rtm-common.schema.json#/$defs/errorDocument"}
                          if "error" in document else schema["oneOf"][0])
                meant = Draft202012Validator(branch, resolver=resolver)
                for error in sorted(meant.iter_errors(document), key=lambda e: list(e.path)):
                    problems.append(f"{'/'.join(map(str, error.absolute_path)) or '(document)'}: "
                                    f"{error.message[:300]}")
                if len(problems) == 0:
                    problems.append("matches none of the schema's alternatives")
            seen[name] = seen.get(name, 0) + 1
        if "clean" in document and document["clean"] != (record["exit"] == 0):
            problems.append(f"clean is {document['clean']} but the exit status is {record['exit']}")
        if "exit" in document and document["exit"] != record["exit"]:
            problems.append(f"exit is {document['exit']} but the run's is {record['exit']}")
        if problems:
            failures += 1
            print(f"{record_path.name}: rtm {' '.join(record['arguments'])}")
            for problem in problems[:8]:
                print(f"  {problem}")
    print(f"{len(records)} documents, {failures} not as their schema says; by schema: "
          + ", ".join(f"{name} {count}" for name, count in sorted(seen.items())))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
