#!/usr/bin/env python3
"""Checks a MORVAL --json report read from standard input and prints what it holds.

Every line must be UTF-8, end with a line feed, parse as one JSON object and be valid
against docs/morval-json.schema.json; the last object, and only it, is the summary.
Each object is printed back as Python's json module sees it (ASCII, compact), so a test
compares the parsed values, not our own bytes. --drop KEY leaves a field out of the
print (a time stamp a test cannot know). Exit 1 with the reason on the first fault.
"""
import argparse
import json
import sys

import jsonschema


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("schema")
    parser.add_argument("--drop", action="append", default=[])
    args = parser.parse_args()
    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    data = sys.stdin.buffer.read()
    if not data.endswith(b"\n"):
        sys.exit("the report does not end with a line feed")
    lines = data[:-1].split(b"\n")
    for number, raw in enumerate(lines, 1):
        obj = json.loads(raw.decode("utf-8"))
        if not isinstance(obj, dict):
            sys.exit(f"line {number} is no object")
        validator.validate(obj)
        if ("summary" in obj) != (number == len(lines)):
            sys.exit(f"line {number}: the summary must be the last line, and only it")
        for key in args.drop:
            obj.pop(key, None)
        print(json.dumps(obj, separators=(",", ":")))


if __name__ == "__main__":
    main()
