#!/usr/bin/env python3
"""Baselines applied and exported by the built tool on real stores, every
document validated against doc/dravolin.schema.json; the table format's lines
beside them. The same cases run under wine on the registry, whose export
after an apply must be the very one Linux gives (applied_baseline.json).

    apply_documents_test.py SCHEMA TOOL [WRAPPER ...]"""

import json
import os
import struct
import sys
import unittest

import documents_test as d
from documents_test import WINDOWS, Place, document, error_ids, key_exists, record, run

d.ACTION_KEYS["apply"] = {"time", "changes", "absent_systems", "keepalive", "changed",
                          "restart_required"}
d.ACTION_KEYS["export"] = {"baseline"}
HERE = os.path.dirname(os.path.abspath(__file__))

ENVIRONMENTS = [("Prod", ["HOSTA", "HOSTB"]), ("Test", ["HOSTC"])]

BASELINE = {
    "baseline": 1,
    "overrides": {
        "global": {"sqlhost": {"send_cache": 16384, "send_threshold": 4096},
                   "0": {"nagle": True, "max_send": 1000}},
        "systems": {
            "hosta": {"jobexec": {"nagle": False, "receive_timeout_ms": 500}},
            "HOSTC": {"18": {"send_buffer": 65536, "send_timeout_ms": 1}},
            "ELSEWHERE": {"4": {}},
        },
    },
}


def settings(cache=8192, threshold=1024, max_send=None, nagle=True, keepalive=False,
             send_buffer=None, receive_buffer=None, send_timeout=None, receive_timeout=None):
    return {"send_cache": cache, "send_threshold": threshold, "max_send": max_send,
            "nagle": nagle, "keepalive": keepalive, "send_buffer": send_buffer,
            "receive_buffer": receive_buffer, "send_timeout_ms": send_timeout,
            "receive_timeout_ms": receive_timeout}


def write_baseline(place, baseline, name="baseline.json"):
    path = os.path.join(place.root, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(baseline, f)
    return path


def tool_path(place, path):
    """The path as the tool under test names it (wine sees Z:)."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def exported(place):
    doc, rc, err = document(place, "/EXPORT", "/FO:JSON")
    assert rc == 0 and not doc["errors"], (doc, err)
    return doc["baseline"]


def without_shared_index(files):
    """The place's files but SQLite's shared index (-shm), which every run that
    opens the store updates, reading or not."""
    return {name: data for name, data in files.items() if not name.endswith("-shm")}


def keepalive_files(files):
    return {name: data for name, data in files.items() if name.startswith("sysroot")}


def change_keys(doc):
    return [(c["system"], c["service"]["id"], c["change"]) for c in doc["changes"]]


class Baselines(unittest.TestCase):

    def place(self, overrides=(), environments=ENVIRONMENTS):
        place = Place()
        self.addCleanup(place.remove)
        place.seed(environments, list(overrides), active="Prod")
        return place

    def test_an_export_applied_to_another_store_gives_it_the_same_records(self):
        source = self.place([("", "4", record(cache=100, threshold=10, flags=0x6)),
                             ("HOSTA", "7", record(send_timeout=2000, max_send=5)),
                             ("hostc", "0", record(receive_buffer=0)),
                             ("", "42", record()), ("GONE", "3", record())])
        table = run(source, "/EXPORT")
        self.assertEqual(table.returncode, 0)
        self.assertEqual(table.stderr.replace(b"\r\n", b"\n").count(b"*WARNING* "), 2)
        baseline = json.loads(table.stdout)
        self.assertEqual(baseline, exported(source))
        self.assertEqual(list(baseline["overrides"]["systems"]), ["HOSTA", "HOSTC"])
        target = self.place([("HOSTB", "1", record())])
        path = write_baseline(target, baseline)
        doc, rc, _ = document(target, "/APPLY:" + tool_path(target, path), "/FO:JSON")
        self.assertEqual((rc, doc["changed"], doc["absent_systems"]), (0, True, []))
        self.assertEqual(exported(target), baseline)
        # The records themselves, words outside the settings included, are the
        # defaults' where the source's are not: only the settings travel.
        again, rc, _ = document(target, "/APPLY:" + tool_path(target, path), "/FO:JSON", "/WHATIF")
        self.assertEqual((rc, again["changes"], again["changed"]), (0, [], False))

    def test_an_apply_removes_every_override_the_document_does_not_give(self):
        place = self.place([("", "4", record()), ("", "5", record()), ("", "42", record()),
                            ("HOSTA", "7", record(cache=1)), ("HOSTB", "2", record()),
                            ("GONE", "3", record())])
        path = write_baseline(place, BASELINE)
        doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual(rc, 0)
        self.assertEqual(change_keys(doc), [
            (None, 0, "added"), (None, 4, "changed"), (None, 5, "removed"),
            (None, "42", "removed"),
            ("GONE", 3, "removed"), ("HOSTA", 7, "changed"), ("HOSTB", 2, "removed"),
            ("HOSTC", 18, "added")])
        self.assertEqual(doc["absent_systems"], ["ELSEWHERE"])
        self.assertEqual(doc["changes"][1]["before"], settings(nagle=True))
        self.assertEqual(doc["changes"][1]["after"],
                         settings(cache=16384, threshold=4096, nagle=False, keepalive=True))
        self.assertEqual(doc["changes"][3]["service"], {"id": "42", "name": None})
        baseline = exported(place)
        self.assertEqual(list(baseline["overrides"]["global"]), ["reserved", "sqlhost"])
        self.assertEqual(list(baseline["overrides"]["systems"]), ["HOSTA", "HOSTC"])

    def test_a_partial_entry_becomes_a_whole_record_and_a_changed_one_keeps_its_own_words(self):
        own = struct.pack("<15I", 0x31465056, 100, 10, 77, 0xFFFFFFFF, 0xFFFFFFFF,
                          0x80000002, 0, 0, 0x7FFFFFFF, 1, 2, 3, 4, 5)
        place = self.place([("", "4", own)])
        path = write_baseline(place, {"baseline": 1, "overrides": {
            "global": {"4": {"send_cache": 20000}, "5": {"keepalive": True}}}})
        doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual(rc, 0)
        sqlhost, added = doc["changes"]
        # What the entry leaves out is the service's default, not the old value.
        self.assertEqual(sqlhost["after"]["send_threshold"], 1024)
        self.assertEqual(added["change"], "added")
        self.assertTrue(added["after"]["keepalive"])
        if not WINDOWS:
            import sqlite3
            db = sqlite3.connect(place.store)
            rows = dict(db.execute("SELECT service, record FROM overrides WHERE system = ''"))
            db.close()
            words = struct.unpack("<15I", rows["4"])
            self.assertEqual((words[0], words[3], words[6] & 0x80000000, words[10:]),
                             (0x31465056, 77, 0x80000000, (1, 2, 3, 4, 5)))
            defaults = struct.unpack("<15I", rows["5"])
            self.assertEqual(defaults[0], 0x31465056)

    def test_a_check_writes_nothing_and_exits_two_on_drift_and_zero_once_it_holds(self):
        place = self.place([("", "4", record())])
        path = write_baseline(place, BASELINE)
        before = place.files()
        for switches, code in ((["/FO:JSON"], 2), ([], 2)):
            with self.subTest(switches=switches):
                done = run(place, "/APPLY:" + tool_path(place, path), "/WHATIF", *switches)
                self.assertEqual(done.returncode, code)
                self.assertEqual(place.files(), before)
        table = run(place, "/APPLY:" + tool_path(place, path), "/WHATIF").stdout
        lines = table.replace(b"\r\n", b"\n").decode().splitlines()
        self.assertEqual(lines[1], "global  4 sqlhost   changed: send_cache 8192 -> 16384, "
                                   "send_threshold 1024 -> 4096, nagle true -> false, "
                                   "keepalive false -> true")
        self.assertIn("system ELSEWHERE  skipped: no environment lists this system", lines)
        self.assertEqual(lines[-1], "Baseline check: 4 changes needed.")
        applied = run(place, "/APPLY:" + tool_path(place, path))
        self.assertEqual(applied.returncode, 0)
        self.assertTrue(applied.stdout.rstrip().endswith(b"Baseline applied: 4 changes."))
        # A second apply, and a check, find nothing and write no byte.
        held = without_shared_index(place.files())
        for switches in ([], ["/WHATIF"]):
            with self.subTest(switches=switches):
                done = run(place, "/APPLY:" + tool_path(place, path), *switches)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.rstrip().endswith(b"Baseline already holds."))
                self.assertEqual(without_shared_index(place.files()), held)

    def test_a_missing_store_is_created_only_by_an_apply_with_something_to_write(self):
        place = Place()
        self.addCleanup(place.remove)
        empty = write_baseline(place, {"baseline": 1, "overrides": {}}, "empty.json")
        full = write_baseline(place, BASELINE, "full.json")
        for switches, code in ((["/EXPORT"], 0), (["/APPLY:" + tool_path(place, empty)], 0),
                               (["/APPLY:" + tool_path(place, full), "/WHATIF"], 2)):
            with self.subTest(switches=switches):
                done = run(place, *switches)
                self.assertEqual(done.returncode, code, done)
                if WINDOWS:
                    self.assertFalse(key_exists(place, place.store))
                else:
                    self.assertFalse(os.path.exists(os.path.dirname(place.store)))
        doc, rc, _ = document(place, "/APPLY:" + tool_path(place, full), "/FO:JSON")
        # No environment lists any system yet: each is named, as the document spells it.
        self.assertEqual((rc, doc["absent_systems"]), (0, ["ELSEWHERE", "hosta", "HOSTC"]))
        self.assertEqual(exported(place)["overrides"]["systems"], {})
        self.assertEqual(len(exported(place)["overrides"]["global"]), 2)

    def test_an_invalid_or_unreadable_document_changes_nothing_and_names_its_place(self):
        place = self.place([("", "4", record())])
        cases = [
            ({"baseline": 2}, "invalid-baseline", "baseline"),
            ({"baseline": 1, "overrides": {"global": {"nosuch": {}}}}, "invalid-baseline",
             "overrides.global.nosuch"),
            (None, "baseline-unreadable", "$"),
        ]
        before = place.files()
        for baseline, error, where in cases:
            with self.subTest(baseline=baseline):
                path = (write_baseline(place, baseline) if baseline is not None
                        else os.path.join(place.root, "missing.json"))
                doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
                self.assertEqual((error_ids(doc), doc["errors"][0]["place"], rc),
                                 ([error], where, 1))
                table = run(place, "/APPLY:" + tool_path(place, path))
                self.assertEqual(table.returncode, 1)
                self.assertTrue(table.stderr.startswith(b"*ERROR* "))
                self.assertEqual(table.stdout, b"")
                os.path.exists(path) and os.remove(path)
        self.assertEqual(place.files(), before)

    @unittest.skipIf(WINDOWS, "an SQLite record of another length")
    def test_a_damaged_record_gives_the_store_error_and_no_export(self):
        place = self.place([("", "4", b"\x00" * 61)])
        doc, rc, err = document(place, "/EXPORT", "/FO:JSON")
        self.assertEqual((error_ids(doc), doc["baseline"], rc), (["store-unusable"], None, 1))
        table = run(place, "/EXPORT")
        self.assertEqual((table.stdout, table.returncode), (b"", 1))
        self.assertIn(b"61 bytes instead of 60", table.stderr)

    def test_an_export_into_a_file_replaces_it_whole(self):
        place = self.place([("", "4", record(cache=100))])
        path = os.path.join(place.root, "out.json")
        with open(path, "w") as f:
            f.write("old and longer than the new text " * 100)
        done = run(place, "/EXPORT:" + tool_path(place, path))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout.replace(b"\r\n", b"\n").decode(),
                         "Baseline written to " + tool_path(place, path) + ".\n")
        with open(path, "rb") as f:
            text = f.read()
        self.assertEqual(json.loads(text), exported(place))
        self.assertTrue(text.endswith(b"}\n") and text.count(b"\n  \"overrides\"") == 1)
        if not WINDOWS:
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
        d.ACTION_KEYS["export"] = {"file"}
        try:
            doc, rc, _ = document(place, "/EXPORT:" + tool_path(place, path), "/FO:JSON")
        finally:
            d.ACTION_KEYS["export"] = {"baseline"}
        self.assertEqual((rc, doc["file"]), (0, tool_path(place, path)))
        self.assertNotIn("out.json.tmp", os.listdir(place.root))

    def test_the_keepalive_pair_is_set_after_the_overrides_and_held_once_it_is(self):
        place = self.place()
        path = write_baseline(place, {"baseline": 1, "keepalive": {"frequency_s": 5,
                                                                   "start_s": 600}})
        doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        pair = {"frequency_s": 5, "start_s": 600}
        self.assertEqual((rc, doc["changed"], doc["keepalive"]["after"],
                          doc["keepalive"]["changed"], doc["restart_required"]),
                         (0, True, pair, True, WINDOWS))
        again, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual((rc, again["changed"], again["keepalive"]["changed"],
                          again["restart_required"]), (0, False, False, False))
        self.assertEqual(again["keepalive"]["persisted"], pair)
        if not WINDOWS:
            # Values in force without their persisted pair do not hold.
            folder = os.path.join(place.sysroot, "etc", "sysctl.d")
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            self.assertEqual(run(place, "/APPLY:" + tool_path(place, path), "/WHATIF").returncode, 2)
            _, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
            self.assertEqual(rc, 0)
            self.assertEqual(len(os.listdir(folder)), 1)
        table = run(place, "/APPLY:" + tool_path(place, path)).stdout.replace(b"\r\n", b"\n")
        self.assertIn(b"Machine keepalive settings (Unchanged):\n   Frequency:   5 second(s)",
                      table)
        defaults = write_baseline(place, {"baseline": 1, "keepalive": "defaults"}, "dflt.json")
        dry = run(place, "/APPLY:" + tool_path(place, defaults), "/WHATIF")
        self.assertEqual(dry.returncode, 2)
        self.assertTrue(dry.stdout.rstrip().endswith(b"Baseline check: 1 changes needed."))
        done, rc, _ = document(place, "/APPLY:" + tool_path(place, defaults), "/FO:JSON")
        self.assertEqual((rc, done["keepalive"]["request"], done["changed"]),
                         (0, "defaults", True))

    def test_a_failed_apply_leaves_the_keepalive_pair_alone(self):
        if WINDOWS:
            self.skipTest("an SQLite record of another length")
        place = self.place([("", "4", b"\x00" * 61)])
        path = write_baseline(place, dict(BASELINE, keepalive={"frequency_s": 5, "start_s": 600}))
        before = place.files()
        doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual((rc, error_ids(doc), doc["changes"], doc["keepalive"]),
                         (1, ["store-unusable"], [], None))
        self.assertEqual(keepalive_files(place.files()), keepalive_files(before))

    def test_system_names_compare_as_the_store_compares_them(self):
        # The registry folds every letter's case, SQLite's NOCASE only ASCII's:
        # the listed system and the override's are one to the registry, two
        # to SQLite, where the document's name is the listed one by ASCII case.
        place = self.place([("\u00e4pfel", "4", record())],
                           environments=[("Prod", ["\u00c4pfel"])])
        path = write_baseline(place, {"baseline": 1, "overrides": {
            "systems": {"\u00c4PFEL": {"sqlhost": {}}}}})
        doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual(rc, 0)
        if WINDOWS:
            self.assertEqual((change_keys(doc), doc["absent_systems"]),
                             ([("\u00c4pfel", 4, "changed")], []))
        else:
            self.assertEqual((change_keys(doc), doc["absent_systems"]),
                             ([("\u00c4pfel", 4, "added"), ("\u00e4pfel", 4, "removed")], []))
        self.assertEqual(list(exported(place)["overrides"]["systems"]), ["\u00c4pfel"])

    def test_both_platforms_store_the_same_records_for_one_document(self):
        # The registry's export after an apply must be the very one Linux
        # gives, which applied_baseline.json holds.
        place = self.place([("HOSTB", "2", record())])
        path = write_baseline(place, BASELINE)
        _, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual(rc, 0)
        with open(os.path.join(HERE, "applied_baseline.json"), encoding="utf-8") as f:
            self.assertEqual(exported(place), json.load(f))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
