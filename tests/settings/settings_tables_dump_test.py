#!/usr/bin/env python3
"""settings_tables_dump prints one JSON object of the shape that the checks
of the documents read, and its two tables name each other alike.

    settings_tables_dump_test.py SCHEMA DUMP_PROGRAM"""

import json
import pathlib
import subprocess
import sys
import unittest

import jsonschema

SCHEMA = pathlib.Path(sys.argv[1])
DUMP = sys.argv[2]


def dump():
    run = subprocess.run([DUMP], capture_output=True, check=False)
    return run.returncode, run.stdout, run.stderr


class SettingsTablesDump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.code, cls.out, cls.err = dump()
        cls.tables = json.loads(cls.out.decode("utf-8"))

    def test_the_program_exits_0_and_says_nothing_on_standard_error(self):
        self.assertEqual((self.code, self.err), (0, b""))

    def test_the_dump_has_the_agreed_shape(self):
        schema = json.loads(SCHEMA.read_text(encoding="utf-8"))
        jsonschema.validate(self.tables, schema)

    def test_each_setting_is_set_by_the_switch_its_row_names(self):
        by_keyword = {s["keyword"]: s for s in self.tables["switches"]}
        for setting in self.tables["settings"]:
            with self.subTest(setting=setting["key"]):
                self.assertIn(setting["key"], by_keyword[setting["switch"]]["settings"])
        keys = {s["key"] for s in self.tables["settings"]}
        for s in self.tables["switches"]:
            with self.subTest(switch=s["keyword"]):
                self.assertLessEqual(set(s["settings"]), keys)
                self.assertLessEqual(set(s["companions"] or []), set(by_keyword))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
