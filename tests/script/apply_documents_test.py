#!/usr/bin/env python3
"""Baselines applied and exported by the built tool on real stores, every
document validated against doc/dravolin.schema.json; the table format's lines
beside them. The same cases run under wine on the registry, whose export
after an apply must be the very one Linux gives (applied_baseline.json).

    apply_documents_test.py SCHEMA TOOL [WRAPPER ...]"""

import json
import os
import socket
import stat
import struct
import sys
import tempfile
import unittest

import documents_test as d
from documents_test import TOOL, WINDOWS, Place, document, error_ids, key_exists, record, run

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
        said = table.stderr.replace(b"\r\n", b"\n").decode().splitlines()
        self.assertEqual([line.split(" ", 1)[0] for line in said], ["*WARNING*"] * 2)
        baseline = json.loads(table.stdout)
        # The script's document holds the lines' texts, and its standard
        # error keeps the lines for the person reading its log.
        doc, rc, err = document(source, "/EXPORT", "/FO:JSON")
        self.assertEqual((rc, doc["baseline"]), (0, baseline))
        self.assertEqual(doc["warnings"], [line[len("*WARNING* "):] for line in said])
        self.assertEqual(err.replace(b"\r\n", b"\n").decode().splitlines(), said)
        self.assertNotIn("warnings", document(self.place(), "/EXPORT", "/FO:JSON")[0])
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

    def test_an_export_names_why_it_leaves_each_record_out(self):
        # An unknown service is named as such wherever it is, at a system no
        # environment lists too: that is what an apply of it would refuse.
        cases = [
            ("an unknown service at the global level", "", "42",
             'override of service "42" at the global level left out of the baseline: '
             "no such service"),
            ("an unknown service at a listed system", "HOSTA", "42",
             'override of service "42" at system HOSTA left out of the baseline: '
             "no such service"),
            ("an unknown service at a system no environment lists", "GONE", "42",
             'override of service "42" at system GONE left out of the baseline: '
             "no such service"),
            ("a known service at a system no environment lists", "GONE", "3",
             'override of service "3" at system GONE left out of the baseline: '
             "no environment lists the system"),
        ]
        for case, system, service, warning in cases:
            with self.subTest(case):
                place = self.place([(system, service, record())])
                doc, rc, err = document(place, "/EXPORT", "/FO:JSON")
                self.assertEqual((rc, doc["warnings"]), (0, [warning]))
                self.assertEqual(err.replace(b"\r\n", b"\n").decode(),
                                 "*WARNING* " + warning + "\n")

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

    def test_an_apply_removes_an_override_by_its_service_text_exactly_as_the_store_holds_it(self):
        cases = [
            ("A text that is an id but for its leading zero", "04"),
            ("A text that is an id but for a trailing space", "4 "),
        ]
        if not WINDOWS:
            # The registry's value of no name is a key's default value, no override.
            cases.append(("The empty text", ""))
        for name, text in cases:
            for system in ("", "HOSTA"):
                with self.subTest(name, system=system or "global"):
                    place = self.place([(system, text, record()), (system, "4", record())])
                    path = write_baseline(place, {"baseline": 1, "overrides": {}})
                    doc, rc, err = document(place, "/APPLY:" + tool_path(place, path),
                                            "/FO:JSON")
                    self.assertEqual((rc, err), (0, b""))
                    self.assertEqual(change_keys(doc), [(system or None, 4, "removed"),
                                                        (system or None, text, "removed")])
                    # Nothing is left: not even a warning of the export names one.
                    doc, rc, _ = document(place, "/EXPORT", "/FO:JSON")
                    self.assertEqual((rc, doc.get("warnings")), (0, None))

    def test_the_document_names_systems_as_the_store_does_and_each_level_goes_by_service_id(self):
        give = {"send_cache": 100, "send_threshold": 10}
        cases = [
            ("A system that holds overrides but that no environment lists is skipped, though "
             "the document names it, and its overrides go",
             ["HOSTA"], [("GONE", "4", record()), ("GONE", "7", record())],
             {"GONE": {"4": give}},
             [("GONE", 4, "removed"), ("GONE", 7, "removed")], ["GONE"]),
            ("Names that differ from the listed ones only in the case of Z or z are those "
             "systems, as the store spells them",
             ["HOSTZ", "zulu"], [("HOSTZ", "4", record()), ("zulu", "4", record())],
             {"hostz": {"4": give}, "ZULU": {"4": give}},
             [("HOSTZ", 4, "changed"), ("zulu", 4, "changed")], []),
            ("The signs beside the letters, @ [ ` {, have no case: no listed name matches",
             ["HOST@", "HOST["], [("HOST@", "4", record()), ("HOST[", "4", record())],
             {"HOST`": {"4": give}, "HOST{": {"4": give}},
             [("HOST@", 4, "removed"), ("HOST[", 4, "removed")], ["HOST`", "HOST{"]),
            ("Within a system's level removals, additions and changes come in the order of "
             "the service ids, unknown ids last",
             ["HOSTA"], [("HOSTA", s, record()) for s in ("2", "5", "9", "14", "42")],
             {"HOSTA": {"1": give, "5": give, "7": give, "14": give}},
             [("HOSTA", 1, "added"), ("HOSTA", 2, "removed"), ("HOSTA", 5, "changed"),
              ("HOSTA", 7, "added"), ("HOSTA", 9, "removed"), ("HOSTA", 14, "changed"),
              ("HOSTA", "42", "removed")], []),
        ]
        for name, listed, held, systems, changes, absent in cases:
            with self.subTest(name):
                place = self.place(held, environments=[("Prod", listed)])
                path = write_baseline(place, {"baseline": 1,
                                              "overrides": {"systems": systems}})
                table = run(place, "/APPLY:" + tool_path(place, path), "/WHATIF")
                lines = table.stdout.replace(b"\r\n", b"\n").decode().splitlines()
                for system in absent:
                    self.assertIn("system " + system + "  skipped: no environment lists "
                                  "this system", lines)
                doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
                self.assertEqual((rc, change_keys(doc), doc["absent_systems"]),
                                 (0, changes, absent))
                # What the apply wrote is what the document asks: nothing is left to do.
                again, rc, _ = document(place, "/APPLY:" + tool_path(place, path),
                                        "/FO:JSON", "/WHATIF")
                self.assertEqual((rc, again["changes"], again["absent_systems"]),
                                 (0, [], absent))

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
                if baseline is None:  # which of a fleet's documents could not be read
                    self.assertIn("$: " + tool_path(place, path) + " cannot be read: ",
                                  doc["errors"][0]["message"])
                table = run(place, "/APPLY:" + tool_path(place, path))
                self.assertEqual(table.returncode, 1)
                self.assertTrue(table.stderr.startswith(b"*ERROR* "))
                self.assertEqual(table.stdout, b"")
                os.path.exists(path) and os.remove(path)
        self.assertEqual(place.files(), before)

    def test_a_document_is_read_whole_and_its_problem_shown_in_a_line_of_its_own(self):
        place = self.place([("", "4", record())])
        missing = os.path.join(place.root, "missing.json")
        cache = b'{"baseline":1,"overrides":{"global":{"sqlhost":{"send_cache":%s}}}}'
        long_key = "K" * 1_000_000
        systems = b'{"baseline":1,"overrides":{"systems":{"A%s":{}}}}'
        encoded = systems % b"\xed\xa0\x80"
        after_pair = systems % b"\\ud83d\\ude00\\udc00"
        most = 64 * 1024 * 1024
        cases = [
            ("A system name holding DEL is refused as other control characters are",
             json.dumps({"baseline": 1, "overrides": {"systems": {"A\u007fB": {}}}}).encode(),
             "invalid-baseline", "overrides.systems.A\\u007fB",
             "a system name with a control character"),
            ("A system name holding U+0080, the first C1 control character, is refused",
             json.dumps({"baseline": 1, "overrides": {"systems": {"A\u0080B": {}}}}).encode(),
             "invalid-baseline", "overrides.systems.A\\u0080B",
             "a system name with a control character"),
            ("A system name holding U+009F, the last C1 control character, is refused",
             json.dumps({"baseline": 1, "overrides": {"systems": {"A\u009fB": {}}}}).encode(),
             "invalid-baseline", "overrides.systems.A\\u009fB",
             "a system name with a control character"),
            ("An encoded surrogate is not UTF-8 at its first byte", encoded,
             "invalid-baseline", "$", "not UTF-8 (byte %d)" % (encoded.index(b"\xed") + 1)),
            ("An escaped surrogate without its other half is not UTF-8 at its escape",
             systems % b"\\ud800", "invalid-baseline", "$",
             "not UTF-8 (byte 41): a lone surrogate \\ud800"),
            ("A low surrogate after a whole pair is alone", after_pair, "invalid-baseline", "$",
             "not UTF-8 (byte %d): a lone surrogate \\udc00" % (after_pair.index(b"\\udc00") + 1)),
            ("A backslash escaped before the text of a high surrogate leaves a low one alone",
             systems % b"\\\\ud800\\udc00", "invalid-baseline", "$",
             "not UTF-8 (byte 48): a lone surrogate \\udc00"),
            ("After a byte-order mark the byte that is not JSON counts from the file's first",
             b"\xef\xbb\xbf" + b'{"baseline": 1,}', "invalid-baseline", "$",
             "not JSON (byte 19)"),
            *(("A version of %s is not the version" % version.decode(),
               b'{"baseline": %s}' % version, "invalid-baseline", "baseline", "not 1")
              for version in (b"0", b"2", b"-1", b"1.0", b'"1"', b"true")),
            ("A document of exactly 64 MiB is read to its end",
             b'{"baseline": 0}'.rjust(most), "invalid-baseline", "baseline", "not 1"),
            ("A document one byte larger than 64 MiB is not read",
             b'{"baseline": 1}'.rjust(most + 1), "baseline-unreadable", "$",
             "larger than 64 MiB"),
            ("A NUL byte after the document makes the whole file not JSON",
             b'{"baseline":1,"overrides":{"global":{}}}\0 not json {{{',
             "invalid-baseline", "$", "not JSON (byte 41)"),
            ("A second byte-order mark makes the file not JSON",
             b"\xef\xbb\xbf\xef\xbb\xbf" + b'{"baseline":1,"overrides":{}}',
             "invalid-baseline", "$", "not JSON (byte 4)"),
            ("A 400-digit integer is out of range at its place", cache % (b"9" * 400),
             "invalid-baseline", "overrides.global.sqlhost.send_cache",
             "not an integer from 0 to 4294967295"),
            ("A 400-digit negative integer is out of range at its place",
             cache % (b"-" + b"9" * 400), "invalid-baseline",
             "overrides.global.sqlhost.send_cache", "not an integer from 0 to 4294967295"),
            ("A 400-digit version is not the version", b'{"baseline":%s}' % (b"1" * 400),
             "invalid-baseline", "baseline", "not 1"),
            ("A key of a million characters is shown as its first 120 and three dots",
             json.dumps({"baseline": 1, "overrides": {"global": {long_key: {}}}}).encode(),
             "invalid-baseline", "overrides.global." + "K" * 120 + "...", "no such service"),
            ("A long system name is cut in the place and in the name it repeats",
             json.dumps({"baseline": 1, "overrides": {"systems": {
                 "h" * 200: {}, "H" * 200: {}}}}).encode(),
             "invalid-baseline", "overrides.systems." + "H" * 120 + "...",
             "the same system as " + "h" * 120 + "..."),
            ("A C1 control character in a key is escaped in the place as in the message",
             json.dumps({"baseline": 1, "overrides": {"global": {"A\u0085B": {}}}}).encode(),
             "invalid-baseline", "overrides.global.A\\u0085B", "no such service"),
            ("A document that cannot be read is named by its path", None,
             "baseline-unreadable", "$", tool_path(place, missing) + " cannot be read: "),
        ]
        before = place.files()
        for says, data, error, where, reason in cases:
            with self.subTest(says):
                path = missing
                if data is not None:
                    path = os.path.join(place.root, "baseline.json")
                    with open(path, "wb") as f:
                        f.write(data)
                doc, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
                self.assertEqual((error_ids(doc), doc["errors"][0]["place"], rc),
                                 ([error], where, 1))
                message = doc["errors"][0]["message"]
                self.assertTrue(message.startswith(where + ": " + reason), message[:400])
                self.assertLess(len(message), 600)
                table = run(place, "/APPLY:" + tool_path(place, path))
                line = table.stderr.replace(b"\r\n", b"\n").decode("utf-8")
                self.assertEqual((table.stdout, table.returncode), (b"", 1))
                self.assertEqual(line, "*ERROR* " + message + "\n")
                os.path.exists(path) and os.remove(path)
        self.assertEqual(place.files(), before)

    def test_a_problem_text_the_locale_cannot_hold_escapes_each_character_beyond_ascii(self):
        # The C locale holds ASCII alone, the Windows code pages no U+0100: the text is
        # one line of ASCII, every character of two, three or four bytes escaped.
        place = self.place()
        path = write_baseline(place, {"baseline": 1, "\u00e9\u20ac\u0100\U0001f600": 1})
        env = dict(place.env(), LC_ALL="C")
        switches = [TOOL, "/APPLY:" + tool_path(place, path)]
        text = "\\u00e9\\u20ac\\u0100\\ud83d\\ude00: unknown key"
        done = d.launch(d.WRAPPER + switches + ["/FO:JSON"], capture_output=True, env=env)
        doc = json.loads(done.stdout)
        self.assertEqual((done.returncode, doc["errors"][0]["message"]), (1, text))
        done = d.launch(d.WRAPPER + switches, capture_output=True, env=env)
        self.assertEqual((done.returncode, done.stderr.replace(b"\r\n", b"\n")),
                         (1, b"*ERROR* " + text.encode() + b"\n"))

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
        self.assertEqual([n for n in os.listdir(place.root) if n.startswith("out")], ["out.json"])

    def test_an_export_never_writes_through_what_is_planted_at_a_temporary_name(self):
        # A link to another file, made beforehand at a name the export might
        # take for its temporary file: that file stays as it was.
        place = self.place([("", "4", record(cache=100, threshold=10))])
        path = os.path.join(place.root, "out.json")
        victim = os.path.join(place.root, "victim.txt")
        for plant in (os.link, os.symlink):
            with self.subTest(plant=plant.__name__):
                with open(victim, "w") as f:
                    f.write("not a baseline\n")
                plant(victim, path + ".tmp")
                done = run(place, "/EXPORT:" + tool_path(place, path))
                self.assertEqual(done.returncode, 0, done)
                with open(victim) as f:
                    self.assertEqual(f.read(), "not a baseline\n")
                with open(path, "rb") as f:
                    self.assertEqual(json.loads(f.read()), exported(place))
                # Nor is it removed: it may be another run's file.
                self.assertTrue(os.path.lexists(path + ".tmp"))
                os.remove(path + ".tmp")
                os.remove(path)

    @unittest.skipUnless(WINDOWS, "Windows devices and folders")
    def test_a_windows_export_writes_to_a_device_and_refuses_a_folder(self):
        place = self.place([("", "4", record(cache=100, threshold=10))])
        folder = os.path.join(place.root, "folder")
        os.mkdir(folder)
        for target, code, out in (("NUL", 0, b"Baseline written to NUL.\n"),
                                  (tool_path(place, folder), 1, b"")):
            with self.subTest(target=target):
                done = run(place, "/EXPORT:" + target)
                self.assertEqual((done.returncode, done.stdout.replace(b"\r\n", b"\n")),
                                 (code, out), done)
                self.assertEqual(os.listdir(folder), [])
                self.assertEqual(sorted(n for n in os.listdir(place.root)
                                        if n not in ("velocan", "sysroot")), ["folder"])

    @unittest.skipIf(WINDOWS or not d.runs("strace", "-qq", "-o", os.devnull, "true"),
                     "needs strace on a POSIX build")
    def test_a_failed_export_into_a_file_keeps_the_file_and_leaves_no_temporary_file(self):
        place = self.place([("", "4", record(cache=100, threshold=10))])
        path = os.path.join(place.root, "out.json")
        with open(path, "w") as f:
            f.write("old\n")
        for failing in ("fsync", "rename,renameat,renameat2"):
            with self.subTest(failing=failing):
                done = run(place, "/EXPORT:" + path,
                           prefix=["strace", "-f", "-qq", "-o", os.devnull, "-e",
                                   "trace=" + failing, "-e", "inject=%s:error=EIO" % failing])
                self.assertEqual((done.returncode, done.stdout), (1, b""), done)
                self.assertIn(b"Input/output error", done.stderr)
                with open(path) as f:
                    self.assertEqual(f.read(), "old\n")
                self.assertEqual([n for n in os.listdir(place.root) if n.startswith("out")],
                                 ["out.json"])

    @unittest.skipIf(WINDOWS, "POSIX devices, FIFOs, sockets and links")
    def test_an_export_never_replaces_what_exists_and_is_no_regular_file(self):
        place = self.place([("", "4", record(cache=100, threshold=10))])
        baseline = exported(place)

        def device(minor):
            # The null device (1, 3) takes every write; the full one (1, 7)
            # refuses each with ENOSPC. Made here, so that the machine's own
            # stay out of reach of the tool under test.
            return lambda at: os.mknod(at, 0o600 | stat.S_IFCHR, os.makedev(1, minor))

        def unix_socket(at):
            sock = socket.socket(socket.AF_UNIX)
            sock.bind(at)
            self.addCleanup(sock.close)

        def link_to(make):
            def made(at):
                make(at + ".real")
                os.symlink(os.path.basename(at) + ".real", at)
            return made

        def regular(at):
            with open(at, "w") as f:
                f.write("old\n")

        # (case, what is at the path, exit code, what standard error says)
        cases = [
            ("a device that takes the write is written through and stays a device",
             device(3), 0, ""),
            ("a device that refuses the write fails as the write does",
             device(7), 1, "No space left on device"),
            ("a folder is refused", os.mkdir, 1, "not a regular file"),
            ("a FIFO is refused without waiting for a reader", os.mkfifo, 1,
             "not a regular file"),
            ("a socket is refused", unix_socket, 1, "not a regular file"),
            ("a link to a folder is refused", link_to(os.mkdir), 1, "not a regular file"),
            ("a link to a FIFO is refused", link_to(os.mkfifo), 1, "not a regular file"),
            ("a link to nothing is refused", lambda at: os.symlink("nothing", at), 1,
             "a link to nothing"),
            ("a link to a regular file is kept and the file it names replaced",
             link_to(regular), 0, ""),
        ]
        for case, make, code, said in cases:
            with self.subTest(case):
                folder = tempfile.mkdtemp(dir=place.root)
                path = os.path.join(folder, "out.json")
                try:
                    make(path)
                except PermissionError:
                    self.skipTest("making a device node needs CAP_MKNOD")
                kinds = {n: stat.S_IFMT(os.lstat(os.path.join(folder, n)).st_mode)
                         for n in os.listdir(folder)}
                done = run(place, "/EXPORT:" + path)
                self.assertEqual(done.returncode, code, done)
                self.assertIn(said, done.stderr.decode())
                self.assertEqual(done.stdout, b"Baseline written to %s.\n" % path.encode()
                                 if code == 0 else b"")
                # Nothing made, removed or replaced; no temporary file left.
                self.assertEqual({n: stat.S_IFMT(os.lstat(os.path.join(folder, n)).st_mode)
                                  for n in os.listdir(folder)}, kinds)
                if make is os.mkdir:
                    self.assertEqual(os.listdir(path), [])
                if case.startswith("a link to a regular"):
                    with open(path + ".real", encoding="utf-8") as f:
                        self.assertEqual(json.load(f), baseline)
        doc, rc, _ = document(place, "/EXPORT:" + place.root, "/FO:JSON")
        self.assertEqual((rc, error_ids(doc)), (1, ["store-write-failed"]))

    @unittest.skipIf(WINDOWS, "a name's bytes reach the registry as UTF-16 only")
    def test_a_system_name_that_is_no_text_in_the_locale_is_left_out_and_named(self):
        # In the C locale (cron, systemd units) a UTF-8 name is bytes that do
        # not convert: written, it would be U+FFFD, which no store lists.
        # \u00d6l has no overrides: it is not named, and needs no word.
        place = self.place([("\u00c4pfel", "4", record()), ("HOSTA", "4", record())],
                           environments=[("Prod", ["\u00c4pfel", "HOSTA", "\u00d6l"])])
        warning = ('system "\\xC3\\x84pfel" left out of the baseline: its name does not '
                   "convert to UTF-8 from the run's character set")
        for locale, systems, warnings in (("C", ["HOSTA"], [warning]),
                                          ("C.UTF-8", ["HOSTA", "\u00c4pfel"], [])):
            with self.subTest(locale=locale):
                env = dict(place.env(), LC_ALL=locale)
                done = d.launch(d.WRAPPER + [d.TOOL, "/EXPORT", "/FO:JSON"],
                                capture_output=True, env=env, timeout=120)
                doc = json.loads(done.stdout)
                d.VALIDATOR.validate(doc)
                self.assertEqual((done.returncode, sorted(doc["baseline"]["overrides"]["systems"]),
                                  doc.get("warnings", [])), (0, systems, warnings))
                table = d.launch(d.WRAPPER + [d.TOOL, "/EXPORT"], capture_output=True, env=env,
                                 timeout=120)
                self.assertNotIn(b"\xef\xbf\xbd", table.stdout)
                self.assertEqual(table.stderr.decode(),
                                 "".join("*WARNING* " + w + "\n" for w in warnings))

    def test_a_record_an_apply_refuses_is_exported_as_it_is_and_said(self):
        place = self.place([("HOSTA", "4", record(cache=100, threshold=200)),
                            ("", "5", record(cache=300, threshold=300))])
        warning = ("override of service 4 (sqlhost) at system HOSTA exported as it is: its "
                   "send_threshold 200 exceeds its send_cache 100, which /APPLY refuses")
        doc, rc, err = document(place, "/EXPORT", "/FO:JSON")
        self.assertEqual((rc, doc["warnings"]), (0, [warning]))
        self.assertEqual(err.replace(b"\r\n", b"\n").decode(), "*WARNING* " + warning + "\n")
        held = doc["baseline"]["overrides"]["systems"]["HOSTA"]["sqlhost"]
        self.assertEqual((held["send_cache"], held["send_threshold"]), (100, 200))
        # What the warning says: the apply of the export refuses it.
        path = write_baseline(place, doc["baseline"])
        applied, rc, _ = document(place, "/APPLY:" + tool_path(place, path), "/FO:JSON")
        self.assertEqual((rc, error_ids(applied), applied["errors"][0]["place"]),
                         (1, ["invalid-baseline"], "overrides.systems.HOSTA.sqlhost.send_threshold"))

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
