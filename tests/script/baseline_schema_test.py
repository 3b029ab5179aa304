#!/usr/bin/env python3
"""The baseline schema against the tool's own checker: every document of the
table that the reader's test holds the checker to is validated here with a
real validator, which must give the same verdict, except where the table says
why a schema cannot express the rule (there the schema must accept what the
checker refuses, so that the mark stays honest).

    baseline_schema_test.py SCHEMA TABLE"""

import json
import sys
import unittest

import jsonschema

SCHEMA_PATH, TABLE_PATH = sys.argv[1], sys.argv[2]
SCHEMA = json.load(open(SCHEMA_PATH, encoding="utf-8"))
TABLE = json.load(open(TABLE_PATH, encoding="utf-8"))


class NotJson(Exception):
    pass


def bytes_of(case):
    if "text" in case:
        return case["text"].encode("utf-8")
    if "hex" in case:
        return bytes.fromhex(case["hex"])
    return json.dumps(case["document"], ensure_ascii=False).encode("utf-8")


def parse(data):
    """The document as a validator sees it, and whether a key was given twice (which a
    validator cannot see: the parser keeps the last)."""
    twice = []

    def pairs(items):
        keys = [k for k, _ in items]
        twice.extend(k for k in set(keys) if keys.count(k) > 1)
        return dict(items)

    def refuse(constant):
        raise NotJson(constant)

    try:
        text = data.decode("utf-8-sig")
        return json.loads(text, object_pairs_hook=pairs, parse_constant=refuse), bool(twice)
    except (UnicodeDecodeError, ValueError, NotJson, RecursionError):
        raise NotJson()


class BaselineSchema(unittest.TestCase):
    def test_the_schema_is_a_draft_2020_12_schema(self):
        self.assertEqual(SCHEMA["$schema"], "https://json-schema.org/draft/2020-12/schema")
        jsonschema.Draft202012Validator.check_schema(SCHEMA)

    def test_the_schema_gives_each_document_the_checkers_verdict(self):
        validator = jsonschema.Draft202012Validator(SCHEMA)
        for case in TABLE["cases"]:
            with self.subTest(case["says"]):
                refused = case["place"] is not None
                try:
                    document, twice = parse(bytes_of(case))
                except NotJson:
                    # Not JSON or not UTF-8: nothing for a schema to validate, and the
                    # checker refuses the document as a whole.
                    self.assertEqual(case["place"], "$")
                    continue
                valid = validator.is_valid(document)
                if "schema" in case:
                    self.assertTrue(refused, "only a refusal lies beyond the schema")
                    self.assertTrue(valid, "marked as beyond the schema, yet the schema refuses it")
                else:
                    self.assertFalse(twice, "a key given twice needs the mark")
                    self.assertEqual(valid, not refused,
                                     [e.message for e in validator.iter_errors(document)])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
