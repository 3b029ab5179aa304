#!/usr/bin/env python3
"""The tool's JSON documents, as a script reads them: every document a case
sees is validated against doc/dravolin.schema.json with a real validator.

    documents_test.py SCHEMA TOOL [WRAPPER ...]

On POSIX the store is an SQLite file and the keepalive values live under
VELOCAN_SYSROOT, both in a temporary folder; the Windows build (TOOL run by
WRAPPER, wine) gets a store key and a sysroot key of its own under HKCU that
no case creates."""

import contextlib
import json
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

SCHEMA_PATH, TOOL = sys.argv[1], sys.argv[2]
WRAPPER = sys.argv[3:]
WINDOWS = TOOL.lower().endswith(".exe")
VALIDATOR = jsonschema.Draft202012Validator(json.load(open(SCHEMA_PATH, encoding="utf-8")))
VERSION_OF_BUILD = None
# The scripts that administrators copy from their guide, run as written.
ADMIN_GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc",
                           "admin-guide.md")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def launch(command, **options):
    """subprocess.run, for a command that may go through wine. On a busy machine wine now and then
    fails to start a program at all ("could not be started"); that start is tried again, a few
    times, before the failure stands. A program that started says whatever it says."""
    for _ in range(4):
        done = subprocess.run(command, **options)
        out = done.stdout if isinstance(done.stdout, bytes) else (done.stdout or "").encode()
        if not (WRAPPER and done.returncode != 0 and b"could not be started" in out):
            return done
    return subprocess.run(command, **options)

SCHEMA_DDL = """
CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          active INTEGER NOT NULL DEFAULT 0);
CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
                     PRIMARY KEY(environment, name));
CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record BLOB NOT NULL,
                       PRIMARY KEY(system, service));
"""

COMMON_KEYS = {"tool", "version", "schema", "action", "dry_run", "errors"}
ACTION_KEYS = {
    None: set(),
    "version": set(),
    "services": {"scope", "handled", "services", "stack_defaults"},
    "clear": {"confirmed", "environments", "global", "overrides_removed"},
    "keepalive": {"request", "before", "after", "persisted", "changed", "warnings"},
}


def record(cache=8192, threshold=1024, send_buffer=0xFFFFFFFF, receive_buffer=0xFFFFFFFF,
           flags=0x2, send_timeout=0, receive_timeout=0, max_send=0x7FFFFFFF):
    words = [0, cache, threshold, 0, send_buffer, receive_buffer, flags, send_timeout,
             receive_timeout, max_send, 0, 0, 0, 0, 0]
    return struct.pack("<15I", *words)


class Place:
    """A temporary store and keepalive stand-in."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.store = os.path.join(self.root, "velocan", "store.db")
        self.sysroot = os.path.join(self.root, "sysroot")
        if WINDOWS:
            stem = "Software\\dravolin-tests\\" + os.path.basename(self.root)
            self.store = stem + "\\store"
            self.sysroot = stem + "\\sysroot"
        else:
            ipv4 = os.path.join(self.sysroot, "proc", "sys", "net", "ipv4")
            os.makedirs(ipv4)
            os.makedirs(os.path.join(self.sysroot, "etc", "sysctl.d"))
            for name, value in (("tcp_keepalive_time", "7200\n"), ("tcp_keepalive_intvl", "75\n")):
                with open(os.path.join(ipv4, name), "w") as f:
                    f.write(value)

    def seed(self, environments=(), overrides=(), active=None, raw=None):
        if WINDOWS:
            return self.seed_registry(environments, overrides, active)
        os.makedirs(os.path.dirname(self.store), exist_ok=True)
        db = sqlite3.connect(self.store)
        db.executescript(SCHEMA_DDL)
        for position, (name, systems) in enumerate(environments):
            db.execute("INSERT INTO environments VALUES(?,?,?)",
                       (position, name, 1 if name == active else 0))
            for system in systems:
                db.execute("INSERT INTO systems VALUES(?,?)", (name, system))
        for system, service, blob in overrides:
            db.execute("INSERT INTO overrides VALUES(?,?,?)", (system, service, blob))
        if raw:
            db.execute(raw)
        db.commit()
        db.execute("PRAGMA journal_mode=WAL")
        db.close()
        # The store as the tool's runs leave it, its WAL kept beside it.
        run(self, "/SVC:1")

    def seed_registry(self, environments, overrides, active):
        """The same store in the registry, as `reg add` provisions it."""
        def reg(*args):
            done = launch(WRAPPER + ["reg", "add", *args, "/f"], capture_output=True,
                                  env=self.env(), timeout=120)
            assert done.returncode == 0, done
        root = "HKCU\\" + self.store
        for name, systems in environments:
            reg(root + "\\Environments\\" + name)
            for system in systems:
                reg(root + "\\Environments\\" + name + "\\" + system)
        if active is not None:
            reg(root + "\\Environments", "/v", "Active", "/t", "REG_SZ", "/d", active)
        for system, service, value in overrides:
            key = root + "\\Overrides\\" + ("Global" if system == "" else "Systems\\" + system)
            # A record is binary; an int or a str stands for a value of another type.
            if isinstance(value, int):
                reg(key, "/v", service, "/t", "REG_DWORD", "/d", str(value))
            elif isinstance(value, str):
                reg(key, "/v", service, "/t", "REG_SZ", "/d", value)
            else:
                reg(key, "/v", service, "/t", "REG_BINARY", "/d", value.hex())

    def remove(self):
        if WINDOWS:
            launch(WRAPPER + ["reg", "delete", "HKCU\\" + os.path.dirname(
                self.store.replace("\\", "/")).replace("/", "\\"), "/f"],
                capture_output=True, env=self.env(), timeout=120)
        self.dir.cleanup()

    def files(self):
        """Every file of the place with its bytes; on Windows, also what the
        store's key and the keepalive stand-in's key hold."""
        found = {}
        if WINDOWS:
            for key in (self.store, self.sysroot):
                done = launch(WRAPPER + ["reg", "query", "HKCU\\" + key, "/s"],
                                      capture_output=True, env=self.env(), timeout=120)
                found[key] = (done.returncode, done.stdout)
        for folder, _, names in os.walk(self.root):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.root)] = f.read()
        return found

    def env(self):
        env = dict(os.environ, VELOCAN_STORE=self.store, VELOCAN_SYSROOT=self.sysroot,
                   VELOCAN_STORE_WAIT="2", WINEDEBUG="-all")
        env.setdefault("LC_ALL", "C.UTF-8")
        return env


def run(place, *switches, stdin=b"", prefix=()):
    """Runs the tool on the place; `prefix` is a command that starts it (unshare, strace)."""
    done = launch([*prefix] + WRAPPER + [TOOL, *switches], input=stdin, capture_output=True,
                          env=place.env(), timeout=120)
    return done


def document(place, *switches, stdin=b"", prefix=()):
    """Runs the tool, checks that standard output is one valid document and
    a line end, and returns it with the exit code."""
    done = run(place, *switches, stdin=stdin, prefix=prefix)
    out = done.stdout.replace(b"\r\n", b"\n")
    text = out.decode("utf-8")  # raises on anything that is not UTF-8
    assert text.endswith("\n") and text.count("\n") == 1, out
    doc = json.loads(text)
    VALIDATOR.validate(doc)
    # A list of warnings may join any document; the schema holds its form.
    assert set(doc) - {"warnings"} == (COMMON_KEYS | ACTION_KEYS[doc["action"]]) - {"warnings"}, \
        sorted(doc)
    return doc, done.returncode, done.stderr


@contextlib.contextmanager
def holding_the_lock(place):
    """The store's write lock held by another program (store_writer --hold, through the library's
    own store, as a run that changes it takes it) for as long as the block runs."""
    held = os.path.join(place.root, "held")
    writer = os.path.join(os.path.dirname(os.path.abspath(TOOL)),
                          "store_writer.exe" if WINDOWS else "store_writer")
    name = "Z:" + held.replace("/", "\\") if WINDOWS else held
    holder = subprocess.Popen(WRAPPER + [writer, "--hold", name], env=place.env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while not os.path.exists(held):
            assert holder.poll() is None and time.monotonic() < deadline, "no lock was taken"
            time.sleep(0.01)
        yield
    finally:
        open(held + ".release", "w").close()
        holder.wait(timeout=120)


def read_only_mount(folder):
    """A command that starts a program with `folder` mounted read-only, in a mount namespace of
    its own: the machine's mounts stay as they are."""
    return ["unshare", "-m", "sh", "-c",
            'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"',
            "sh", folder]


# The stack probe's second socket, the IPv6 one, refused as by a stack without IPv6. A
# sanitized build's leak check cannot run under a tracer: it is left out there.
WITHOUT_IPV6 = ["env", "ASAN_OPTIONS=" + os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
                "strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=socket",
                "-e", "inject=socket:error=EAFNOSUPPORT:when=2"]


def runs(*command):
    """Whether the command can be run here and succeeds (a namespace, a tracer)."""
    try:
        return subprocess.run(command, capture_output=True, timeout=60).returncode == 0
    except OSError:
        return False


def at(doc, path):
    """The part of the document at a dotted path ("errors.0.system"); None where there is none."""
    for part in path.split("."):
        if isinstance(doc, list):
            doc = doc[int(part)] if int(part) < len(doc) else None
        elif isinstance(doc, dict):
            doc = doc.get(part)
    return doc


class Containing(str):
    """Equal to any text that holds it."""
    def __eq__(self, other):
        return isinstance(other, str) and str(self) in other

    __hash__ = str.__hash__


class NotNull:
    """Equal to anything but null."""
    def __eq__(self, other):
        return other is not None

    def __repr__(self):
        return "not null"


def key_exists(place, key):
    """Whether the Windows build's key exists under HKCU."""
    done = launch(WRAPPER + ["reg", "query", "HKCU\\" + key], capture_output=True,
                          env=place.env(), timeout=120)
    return done.returncode == 0


def error_ids(doc):
    return [e["id"] for e in doc["errors"]]


class Documents(unittest.TestCase):

    def test_every_action_and_error_id_has_its_document_and_exit_code(self):
        cases = [
            # switches, action, dry run, error ids, exit code
            (["/VERSION", "/FO:JSON"], "version", False, [], 0),
            (["/fo:json", "/version", "/WHATIF"], "version", False, [], 0),
            (["/FO:JSON"], None, False, ["invalid-syntax"], 20),
            (["/FO:JSON", "/SVC:1", "/FOO"], None, False, ["invalid-syntax"], 20),
            (["/FO:JSON", "/SVC:1", "/FO:JSON"], None, False, ["invalid-syntax"], 20),
            (["/FO:JSON", "/SVC:1", "/WHATIF", "/WHATIF"], None, False, ["invalid-syntax"], 20),
            (["/SVC:1", "/FO:Json"], "services", False, [], 0),
            (["/SVC:1", "/FO:JSON", "/WHATIF"], "services", True, [], 0),
            (["/SVC", "/FO:JSON"], "services", False, ["no-service-list"], 1),
            (["/SVC:1,nosuch", "/FO:JSON", "/WHATIF"], "services", True, ["no-such-service"], 1),
            (["/SVC:1", "/SYS:NOSUCH", "/KA:1", "/FO:JSON"], "services", False,
             ["no-such-system"], 1),
            (["/SVC:1", "/NGL:2", "/FO:JSON", "/WHATIF"], "services", True, ["invalid-nagle"], 1),
            (["/SVC:1", "/KA:2", "/FO:JSON", "/WHATIF"], "services", True, ["invalid-keepalive"], 1),
            (["/SVC:1", "/SC:1,2", "/FO:JSON", "/WHATIF"], "services", True,
             ["invalid-send-cache"], 1),
            (["/SVC:1", "/SETTO:19", "/FO:JSON", "/WHATIF"], "services", True,
             ["invalid-set-to"], 1),
            (["/SVC:sqlhost", "/SC:8192,1024", "/FO:JSON", "/WHATIF"], "services", True, [], 0),
            (["/CLR", "/FO:JSON", "/WHATIF"], "clear", True, [], 0),
            (["/MKA", "/FO:JSON", "/WHATIF"], "keepalive", True, [], 0),
            (["/MKA:5,600", "/FO:JSON", "/WHATIF"], "keepalive", True, [], 0),
            (["/MKA", "/DFLT", "/FO:JSON", "/WHATIF"], "keepalive", True, [], 0),
            (["/MKA:0,5", "/FO:JSON"], "keepalive", False, ["invalid-keepalive-values"], 1),
            (["/MKA", "/FO:JSON"], "keepalive", False, ["invalid-keepalive-values"], 1),
        ]
        for switches, action, dry_run, ids, code in cases:
            with self.subTest(switches=switches):
                place = Place()
                self.addCleanup(place.remove)
                place.seed([("Prod", ["HOSTA"])], [("", "4", record())], active="Prod")
                before = place.files()
                doc, rc, _ = document(place, *switches)
                self.assertEqual(doc["action"], action)
                self.assertEqual(doc["dry_run"], dry_run)
                self.assertEqual(error_ids(doc), ids)
                self.assertEqual(rc, code)
                if dry_run:
                    self.assertEqual(place.files(), before)
                if dry_run and WINDOWS:
                    self.assertFalse(key_exists(place, place.sysroot))

    def test_each_cause_of_an_error_gives_its_id_and_fields(self):
        read_only = ("the registry store" if WINDOWS else None if runs("unshare", "-m", "true")
                     else "needs a mount namespace of its own")
        without_ipv6 = ("a Linux stack's socket is refused" if WINDOWS
                        else None if runs(*WITHOUT_IPV6, "true") else "needs strace")
        cases = [
            # cause, why it cannot be made here (or None), seeded overrides, switches, stdin,
            # the run's prefix, lock held, error ids, facts of the document by their path
            ("a change past the wait for the lock", None, [], ["/SVC:1", "/SC:100"], b"", (),
             True, ["store-locked"], {"services": None}),
            ("a confirmed clear past the wait for the lock", None, [("", "4", record())],
             ["/CLR"], b"y\n", (), True, ["store-locked"],
             {"confirmed": True, "environments": [], "global": False, "overrides_removed": 0}),
            ("a store that can be read but not changed", read_only, [], ["/SVC:1", "/SC:100"],
             b"", "read-only", False, ["store-read-only"], {"handled": 0}),
            ("a system that the active environment does not list", None, [],
             ["/SVC:1", "/SYS:NOSUCH", "/KA:1"], b"", (), False, ["no-such-system"],
             {"errors.0.system": "NOSUCH"}),
            ("an override that is a number, not a record", None, [("", "5", 7)],
             ["/SVC:5"], b"", (), False, ["store-unusable"],
             {"errors.0.message": Containing("not a binary value"), "services": None}),
            ("an override that is a text, not a record", None, [("HOSTA", "5", "abc")],
             ["/SVC:5", "/SYS:HOSTA"], b"", (), False, ["store-unusable"],
             {"errors.0.message": Containing("not a binary value"), "services": None}),
            ("a stack without IPv6", without_ipv6, [], ["/SVC:1"], b"", WITHOUT_IPV6, False, [],
             {"stack_defaults.ipv4": NotNull(), "stack_defaults.ipv6": None}),
        ]
        for cause, unable, overrides, switches, stdin, prefix, locked, ids, facts in cases:
            with self.subTest(cause):
                if unable:
                    self.skipTest(unable)
                place = Place()
                self.addCleanup(place.remove)
                place.seed([("Prod", ["HOSTA"])], overrides, active="Prod")
                if prefix == "read-only":
                    prefix = read_only_mount(os.path.dirname(place.store))
                # What the store holds: SQLite's index (-shm), which every reader and the
                # holder update, and an empty WAL, which a run that may write opens, hold none.
                store_files = lambda: {name: data for name, data in place.files().items()
                                       if not name.startswith("held") and
                                       not name.endswith("-shm") and
                                       not (name.endswith("-wal") and data == b"")}
                before = store_files()
                with holding_the_lock(place) if locked else contextlib.nullcontext():
                    doc, rc, err = document(place, *switches, "/FO:JSON", stdin=stdin,
                                            prefix=prefix)
                self.assertEqual(error_ids(doc), ids, err)
                self.assertEqual(rc, 1 if ids else 0)
                for path, value in facts.items():
                    self.assertEqual(value, at(doc, path), path)
                if ids:
                    self.assertEqual(store_files(), before, "a failed run changes nothing")

    def test_a_clear_counts_every_record_it_removes_in_the_dry_run_and_the_real_one(self):
        cases = [
            # what, environments, overrides, records removed
            ("a global record, a listed system's, an orphan system's and an unknown id's",
             [("Prod", ["HOSTA"])], [("", "4", record()), ("HOSTA", "3", record()),
                                     ("LOST", "1", record()), ("", "Legacy", record())], 4),
            ("a damaged record", [("Prod", ["HOSTA"])], [("HOSTA", "5", b"\x00" * 61)], 1),
            ("a system listed as Abc and as ABC", [("Prod", ["Abc"]), ("Test", ["ABC"])],
             [("Abc", "4", record()), ("Abc", "5", record())], 2),
            # One system on Windows, two on SQLite, which folds ASCII alone.
            ("a system listed in letter cases beyond ASCII",
             [("Prod", ["\u00c4bc"]), ("Test", ["\u00e4BC"])],
             [("\u00c4bc", "4", record()), ("\u00c4bc", "5", record())], 2),
            ("no record at all", [("Prod", ["HOSTA"])], [], 0),
        ]
        for what, environments, overrides, removed in cases:
            with self.subTest(what):
                place = Place()
                self.addCleanup(place.remove)
                place.seed(environments, overrides, active="Prod")
                before = place.files()
                dry, rc, err = document(place, "/CLR", "/FO:JSON", "/WHATIF")
                self.assertEqual((dry["overrides_removed"], dry["errors"], rc), (removed, [], 0),
                                 err)
                self.assertEqual(place.files(), before)
                real, rc, err = document(place, "/CLR", "/FO:JSON", stdin=b"y\n")
                self.assertEqual((real["overrides_removed"], real["errors"], rc),
                                 (removed, [], 0), err)
                again, _, _ = document(place, "/CLR", "/FO:JSON", "/WHATIF")
                self.assertEqual(again["overrides_removed"], 0, "the clear left none")

    def test_a_seeded_store_gives_the_same_documents_on_both_platforms(self):
        # Unicode names: provisioned as UTF-8 in SQLite, as Unicode in the
        # registry; the tool reads them in its code page and writes UTF-8.
        place = Place()
        self.addCleanup(place.remove)
        place.seed([("Prod\u00e9", ["HOSTB", "HOST\u00e9"])],
                   [("", "4", record(cache=100, send_timeout=500)),
                    ("HOST\u00e9", "3", record(flags=0x4, receive_buffer=0, max_send=10))],
                   active="Prod\u00e9")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "seeded_documents.json"), encoding="utf-8") as f:
            expected = json.load(f)
        for key, switches in (("report", ["/SVC:3,4,\u00e9x", "/SYS:host\u00e9", "/NGL:1"]),
                              ("clear", ["/CLR"])):
            with self.subTest(key):
                doc, rc, _ = document(place, *switches, "/FO:JSON", "/WHATIF")
                doc.pop("version")
                doc.pop("stack_defaults", None)
                self.assertEqual(doc, expected[key])
                self.assertEqual(rc, 1 if doc["errors"] else 0)

    @unittest.skipIf(WINDOWS, "a POSIX shell script")
    def test_the_administrators_guide_shell_script_checks_a_run_by_its_exit_code(self):
        with open(ADMIN_GUIDE, encoding="utf-8") as f:
            text = f.read()
        script = text.split("A script that applies a setting and checks it", 1)[1]
        script = script.split("```sh\n", 1)[1].split("```", 1)[0]
        folder = os.path.dirname(os.path.abspath(TOOL))
        for extra, code in (("", 0), (" /SYS:NOSUCH", 1)):
            with self.subTest(extra=extra):
                place = Place()
                self.addCleanup(place.remove)
                place.seed([("Prod", ["HOSTA"])], [], active="Prod")
                lines = script.replace("/SC:8192,1024 /FO:JSON", "/SC:8192,1024" + extra +
                                       " /FO:JSON")
                done = subprocess.run(["sh", "-c", lines], capture_output=True, timeout=120,
                                      env=dict(place.env(), PATH=folder + ":" + os.environ["PATH"]))
                self.assertEqual(done.returncode, code, done)
                if code == 0:
                    self.assertEqual(done.stdout, b"sqlhost global 8192 ['send_cache', "
                                                  b"'send_threshold']\n")
                else:
                    self.assertIn(b"no-such-system: ", done.stderr)

    @unittest.skipIf(WINDOWS, "a POSIX shell script")
    def test_the_readmes_trial_store_is_where_velocan_store_points_and_svc_counts_services(self):
        with open(README, encoding="utf-8") as f:
            script = f.read().split("# try-a-store.sh\n", 1)[1].split("```", 1)[0]
        place = Place()
        self.addCleanup(place.remove)
        trial = os.path.join(place.root, "velocan-trial")
        home = os.path.join(place.root, "home")
        os.mkdir(home)
        env = dict(place.env(), HOME=home,
                   PATH=os.path.dirname(os.path.abspath(TOOL)) + ":" + os.environ["PATH"])
        env.pop("XDG_CONFIG_HOME", None)
        done = subprocess.run(["sh", "-c", script.replace("/tmp/velocan-trial", trial)],
                              capture_output=True, timeout=120, env=env)
        self.assertEqual((done.stdout, done.returncode), (b"exit code 1\nexit code 18\n", 0), done)
        self.assertEqual(os.listdir(home), [], "nothing in the user's own store")
        db = sqlite3.connect(os.path.join(trial, "store.db"))
        self.assertEqual(db.execute("SELECT system, service FROM overrides").fetchall(), [("", "4")])
        db.close()

    @unittest.skipUnless(WINDOWS, "a cmd script")
    def test_the_administrators_guide_cmd_script_checks_a_run_by_its_errorlevel(self):
        with open(ADMIN_GUIDE, encoding="utf-8") as f:
            text = f.read()
        script = text.split("```bat\n", 1)[1].split("```", 1)[0]
        tool_path = launch(WRAPPER + ["winepath", "-w", os.path.abspath(TOOL)],
                                   capture_output=True, text=True).stdout.strip()
        for extra, code in (("", 0), (" /SYS:NOSUCH", 1)):
            with self.subTest(extra=extra):
                place = Place()
                self.addCleanup(place.remove)
                place.seed([("Prod", ["HOSTA"])], [], active="Prod")
                lines = script.replace("dravolin /SVC:sqlhost /SC:8192,1024",
                                       '"' + tool_path + '" /SVC:sqlhost /SC:8192,1024' + extra)
                with open(os.path.join(place.root, "check.cmd"), "w", newline="\r\n") as f:
                    f.write(lines)
                done = launch(WRAPPER + ["cmd", "/c", "check.cmd"], capture_output=True,
                                      cwd=place.root, env=place.env(), timeout=120)
                self.assertEqual(done.returncode, code, done)
                with open(os.path.join(place.root, "result.json"), encoding="utf-8") as f:
                    doc = json.load(f)
                VALIDATOR.validate(doc)
                self.assertEqual(bool(doc["errors"]), code == 1)

    def test_the_usage_text_ignores_the_format_and_another_format_is_invalid_syntax(self):
        place = Place()
        self.addCleanup(place.remove)
        usage = run(place, "/HELP")
        self.assertEqual(run(place, "/HELP", "/FO:JSON").stdout, usage.stdout)
        self.assertEqual(run(place, "/FO:JSON", "/?").stdout, usage.stdout)
        for switches in (["/SVC:1", "/FO:XML"], ["/SVC:1", "/FO"], ["/SVC:1", "/FO:"],
                         ["/VERSION", "/FO:TABLE", "/FO:TABLE"], ["/WHATIF"]):
            with self.subTest(switches=switches):
                done = run(place, *switches)
                self.assertEqual(done.returncode, 20)
                self.assertIn(b"*ERROR* Invalid Syntax", done.stdout)
        # The version's line alone, no banner: what v=$(dravolin /VERSION) takes.
        for switches in (["/version", "/FO:table"], ["/VERSION"]):
            with self.subTest(switches=switches):
                version = run(place, *switches)
                self.assertEqual(version.stdout.replace(b"\r\n", b"\n"),
                                 b"dravolin " + document(place, "/VERSION", "/FO:JSON")[0]
                                 ["version"].encode() + b"\n")
                self.assertEqual((version.returncode, version.stderr), (0, b""))

    def test_a_declined_clear_asks_on_standard_error_and_changes_nothing(self):
        place = Place()
        self.addCleanup(place.remove)
        place.seed([("Prod", ["HOSTA"])], [("", "4", record())], active="Prod")
        before = place.files()
        doc, rc, err = document(place, "/CLR", "/FO:JSON", stdin=b"n\n")
        self.assertEqual((doc["confirmed"], doc["environments"], doc["global"],
                          doc["overrides_removed"], rc), (False, [], False, 0, 0))
        self.assertIn(b"Proceed? (Y/N)", err)
        self.assertEqual(place.files(), before)

    def test_a_dry_run_shows_what_the_real_run_does_and_writes_nothing(self):
        seeded = [("", "4", record(cache=100)), ("HOSTA", "4", record(cache=200)),
                  ("LOST", "1", record())]
        damaged = seeded + [("", "5", b"\x00" * 61)]
        for switches, overrides in (
                (["/SVC:ALL", "/SC:4096,512", "/ST:10500"], seeded), (["/SVC:4,5", "/RMV"], seeded),
                (["/SVC:2", "/SETTO:4", "/SYS:hosta"], seeded), (["/CLR"], seeded),
                (["/CLR"], damaged), (["/SVC:4", "/KA:1"], damaged)):
            with self.subTest(switches=switches, damaged=overrides is damaged):
                places = [Place(), Place()]
                for place in places:
                    self.addCleanup(place.remove)
                    place.seed([("Prod", ["HOSTA", "HOSTB"]), ("Test", ["HOSTB"])], overrides,
                               active="Prod")
                place, twin = places
                before = place.files()
                dry, dry_rc, _ = document(place, *switches, "/FO:JSON", "/WHATIF", stdin=b"y\n")
                self.assertEqual(place.files(), before)
                table = run(place, *switches, "/WHATIF", stdin=b"y\n")
                self.assertEqual(place.files(), before)
                # The table format's dry run exits as the real run.
                self.assertEqual(table.returncode, run(twin, *switches, stdin=b"y\n").returncode)
                real, real_rc, _ = document(place, *switches, "/FO:JSON", stdin=b"y\n")
                dry.pop("dry_run"), real.pop("dry_run")
                self.assertEqual(dry, real)
                self.assertEqual(dry_rc, real_rc)

    def test_a_value_that_is_not_a_number_is_read_as_before_and_said(self):
        def not_number(value, read_as):
            return "%s is not a number: read as %d" % (value, read_as)
        # Each case: the switches, the switches that the run is read as, and what it says.
        cases = {
            "a word turns nagling or keepalives off, as 0 does":
                (["/SVC:4", "/NGL:on", "/KA:yes"], ["/SVC:4", "/NGL:0", "/KA:0"],
                 [not_number("/KA:yes", 0), not_number("/NGL:on", 0)]),
            "a word for the send cache reads as 0, a threshold with a letter as its digits":
                (["/SVC:4", "/SC:big"], ["/SVC:4", "/SC:0"], [not_number("/SC:big", 0)]),
            "a piece before the comma that is not digits reads as 0, with the switch it is in":
                (["/SVC:4,5", "/SC:16k,1024"], ["/SVC:4,5", "/SC:0,1024"],
                 [not_number("/SC:16k,1024: 16k", 0)]),
            "a threshold's trailing letter is dropped":
                (["/SVC:4", "/SC:8192,1k"], ["/SVC:4", "/SC:8192,1"],
                 [not_number("/SC:8192,1k: 1k", 1)]),
            "a plus sign gives the default, minus signs inside the digits part of them":
                (["/SVC:4", "/SMX:+1", "/NGL:1-2"], ["/SVC:4", "/SMX", "/NGL:1"],
                 [not_number("/SMX:+1", 2147483647), not_number("/NGL:1-2", 1)]),
            "a service's name for SETTO copies service 0":
                (["/SVC:4", "/SETTO:sqlhost"], ["/SVC:4", "/SETTO:0"],
                 [not_number("/SETTO:sqlhost", 0)]),
            "a value that breaks its rule as well is still refused with its message":
                (["/SVC:4", "/SC:big,4096"], ["/SVC:4", "/SC:0,4096"],
                 [not_number("/SC:big,4096: big", 0)]),
            "numbers, an empty value and an empty piece say nothing":
                (["/SVC:4", "/SC:,7", "/WSS:", "/SMX:-1", "/RT:12", "/ST:007"],
                 ["/SVC:4", "/SC:,7", "/WSS:", "/SMX:-1", "/RT:12", "/ST:007"], []),
            "another action reads no value, and says nothing of one":
                (["/CLR", "/NGL:on"], ["/CLR", "/NGL:0"], []),
        }
        for name, (given, read_as, said) in cases.items():
            with self.subTest(name):
                places = [Place(), Place()]
                for place in places:
                    self.addCleanup(place.remove)
                    place.seed([("Prod", ["HOSTA"])], [("", "4", record(cache=100))], active="Prod")
                words, numbers = places
                table, plain = run(words, *given, stdin=b"n\n"), run(numbers, *read_as, stdin=b"n\n")
                self.assertEqual((table.stdout, table.returncode), (plain.stdout, plain.returncode))
                self.assertEqual(table.stderr.decode().splitlines(),
                                 ["*WARNING* " + text for text in said])
                doc, rc, err = document(words, *given, "/FO:JSON", stdin=b"n\n")
                self.assertEqual(doc.get("warnings", []), said)
                # Standard error keeps the lines beside the document (and /CLR's prompt).
                self.assertEqual([line for line in err.decode().splitlines()
                                  if line.startswith("*WARNING* ")],
                                 ["*WARNING* " + text for text in said])
                twin, twin_rc, _ = document(numbers, *read_as, "/FO:JSON", stdin=b"n\n")
                doc.pop("warnings", None)
                self.assertEqual((doc, rc), (twin, twin_rc))

    def test_a_dry_run_on_a_missing_store_creates_neither_file_nor_folder(self):
        place = Place()
        self.addCleanup(place.remove)
        before = place.files()
        doc, rc, _ = document(place, "/SVC:sqlhost", "/SC:8192,1024", "/FO:JSON", "/WHATIF")
        self.assertEqual(rc, 0)
        self.assertEqual(doc["services"][4]["level"], "global")
        self.assertEqual(doc["services"][4]["changed"], ["send_cache", "send_threshold"])
        if WINDOWS:
            self.assertFalse(key_exists(place, place.store))
        else:
            self.assertFalse(os.path.exists(os.path.dirname(place.store)))
        self.assertEqual(place.files(), before)

    def test_the_look_and_a_dry_run_of_keepalive_leave_the_values_and_their_file(self):
        place = Place()
        self.addCleanup(place.remove)
        before = place.files()
        look, rc, _ = document(place, "/MKA", "/FO:JSON", "/WHATIF")
        # The platform's default pair: Windows' when the values are absent,
        # the kernel's as the stand-in holds them on Linux.
        pair = {"frequency_s": 1 if WINDOWS else 75, "start_s": 7200}
        self.assertEqual((look["request"], look["before"], look["after"], look["changed"], rc),
                         (None, pair, pair, False, 0))
        # Nothing persists a pair yet: no sysctl.d file, no registry value.
        self.assertEqual(look["persisted"],
                         {"frequency_s": None, "start_s": None} if WINDOWS else None)
        self.assertEqual(look["warnings"], [])
        text = run(place, "/MKA", "/WHATIF")
        self.assertIn(b"Machine keepalive settings (Unchanged):", text.stdout)
        self.assertNotIn(b"*ERROR*", text.stdout)
        self.assertEqual(text.returncode, 0)
        dry, rc, _ = document(place, "/MKA:5,600", "/FO:JSON", "/WHATIF")
        self.assertEqual((dry["after"], dry["changed"], rc),
                         ({"frequency_s": 5, "start_s": 600}, True, 0))
        if not WINDOWS:
            # A later file that sets a key is named, as not checked when it cannot be read.
            later = os.path.join(place.sysroot, "etc", "sysctl.conf")
            with open(later, "w") as f:
                f.write("net.ipv4.tcp_keepalive_intvl = 9\n")
            dry, _, err = document(place, "/MKA:5,600", "/FO:JSON", "/WHATIF")
            self.assertEqual(dry["warnings"], [{"file": later, "key": "net.ipv4.tcp_keepalive_intvl"}])
            self.assertIn(b"*WARNING* " + later.encode() + b" sets net.ipv4.tcp_keepalive_intvl", err)
            os.remove(later)
        self.assertEqual(place.files(), before)

    @unittest.skipIf(WINDOWS, "/dev/full and a pipe closed under the tool are POSIX's")
    def test_standard_output_that_cannot_be_written_is_said_and_a_script_sees_it_fail(self):
        place = Place()
        self.addCleanup(place.remove)
        place.seed([("Prod", ["HOSTA"])], [], active="Prod")

        def closed_pipe():
            reader, writer = os.pipe()
            os.close(reader)
            return writer

        for switches, target, code, said in (
                (["/SVC:1", "/FO:JSON"], "/dev/full", 1, True),
                (["/SVC:1"], "/dev/full", run(place, "/SVC:1").returncode, True),
                (["/SVC:1", "/FO:JSON"], "pipe", 0, False),
                (["/SVC:1"], "pipe", run(place, "/SVC:1").returncode, False)):
            with self.subTest(switches=switches, target=target):
                out = closed_pipe() if target == "pipe" else os.open(target, os.O_WRONLY)
                try:
                    done = launch(WRAPPER + [TOOL, *switches], stdout=out, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL, env=place.env(), timeout=120)
                finally:
                    os.close(out)
                self.assertEqual(done.returncode, code)
                self.assertEqual(done.stderr, b"*ERROR* standard output: No space left on device\n"
                                 if said else b"")

    def test_every_row_of_a_seeded_report_agrees_with_its_json(self):
        place = Place()
        self.addCleanup(place.remove)
        overrides = [
            ("", "1", record(cache=4096, threshold=512, flags=0x6, max_send=1000)),
            ("", "2", record(send_buffer=0, receive_buffer=65536, send_timeout=999,
                             receive_timeout=7200000, max_send=0x80000000)),
            ("HOSTA", "3", record(flags=0, send_timeout=1000, receive_timeout=500,
                                  max_send=0x7FFFFFFE)),
            ("HOSTA", "4", record(cache=1, threshold=1, flags=0x4, send_buffer=8192)),
        ]
        place.seed([("Prod", ["HOSTA"])], overrides, active="Prod")
        for switches in (["/SVC:ALL"], ["/SVC:1,3", "/SYS:HOSTA", "/KA:1"],
                         ["/SVC:2", "/RMV"], ["/SVC:3", "/WSS:5", "/RT:3", "/SYS:hosta"],
                         ["/SVC:4", "/SETTO:1", "/SYS:HOSTA"], ["/SVC:1", "/SMX", "/ST:1"]):
            with self.subTest(switches=switches):
                table = run(place, *switches, "/WHATIF").stdout.decode("latin-1")
                doc, _, _ = document(place, *switches, "/WHATIF", "/FO:JSON")
                rows = [line for line in table.splitlines() if line[:2].strip().isdigit()
                        and "|" in line]
                self.assertEqual(len(rows), 19)
                for line, row in zip(rows, doc["services"]):
                    self.assertEqual(line, table_row_of(row), row)
                for family, name in (("ipv4", "IPv4 defs"), ("ipv6", "IPv6 defs")):
                    shown = [line for line in table.splitlines() if name in line]
                    facts = doc["stack_defaults"][family]
                    self.assertEqual(len(shown), 0 if facts is None else 1)
                    if facts is not None:
                        self.assertEqual(shown[0], table_row_of(
                            {"id": "", "name": name, "level": "default", "settings": facts,
                             "changed": []}))
                config = [line for line in table.splitlines()
                          if line.startswith("Current Configuration: ")][0]
                scope = doc["scope"]
                self.assertEqual(config, "Current Configuration: " + (
                    "Global Settings" if scope["level"] == "global"
                    else scope["environment"] + " - " + scope["system"]))

    @unittest.skipIf(WINDOWS, "bytes that are not text reach a store through SQLite only")
    def test_texts_from_a_store_and_the_command_line_are_utf8_whatever_their_bytes(self):
        place = Place()
        self.addCleanup(place.remove)
        place.seed(raw="INSERT INTO environments VALUES(0, CAST(X'50726f64ff' AS TEXT), 1)")
        db = sqlite3.connect(place.store)
        db.execute("INSERT INTO systems VALUES(CAST(X'50726f64ff' AS TEXT), "
                   "CAST(X'48c3a9ff' AS TEXT))")
        db.commit()
        db.close()
        for locale, system in (("C.UTF-8", "H\u00e9\ufffd"),):
            env_place = place
            done = launch(WRAPPER + [TOOL, b"/SVC:1".decode(), "/FO:JSON"] +
                                  [os.fsdecode(b"/SYS:H\xc3\xa9\xff")], capture_output=True,
                                  env=dict(env_place.env(), LC_ALL=locale))
            doc = json.loads(done.stdout.decode("utf-8"))
            VALIDATOR.validate(doc)
            self.assertEqual(doc["scope"], {"level": "system", "environment": "Prod\ufffd",
                                            "system": system})
        done = launch(WRAPPER + [TOOL, "/FO:JSON", os.fsdecode(b"/SVC:\xe9t\xff")],
                              capture_output=True, env=dict(place.env(), LC_ALL="C.UTF-8"))
        doc = json.loads(done.stdout.decode("utf-8"))
        self.assertEqual(doc["errors"][0]["name"], "\ufffdt\ufffd")

    @unittest.skipIf(WINDOWS, "a damaged schema is made through SQLite; the registry's runs are slow")
    def test_random_command_lines_over_hostile_stores_give_valid_documents(self):
        rng = random.Random(int(os.environ.get("DRAVOLIN_SEED", "17")))
        words = ["/SVC:ALL", "/SVC:1,4", "/SVC", "/SVC:,1", "/SVC:nosuch,\xe9", "/SYS:HOSTA",
                 "/SYS:", "/SYS:ghost", "/KA:1", "/KA:7", "/NGL:0", "/SC:1,9", "/SC",
                 "/SMX:-1", "/WSS", "/WSR:0", "/RT:10500", "/ST:-3", "/RMV", "/SETTO:4",
                 "/SETTO:-1", "/CLR", "/MKA", "/MKA:5,600", "/MKA:-1", "/DFLT", "/VERSION",
                 "/WHATIF", "/FOO", "/FO:XML", "plain", "/?:x"]
        blobs = [record(), b"", b"\x00" * 61, b"\xff" * 60, record(max_send=0, flags=0xFFFFFFFF)]
        for round_ in range(int(os.environ.get("DRAVOLIN_ROUNDS", "40"))):
            place = Place()
            self.addCleanup(place.remove)
            overrides = [(rng.choice(["", "HOSTA", "h\xe9"]), rng.choice(["1", "4", "18", "x"]),
                          rng.choice(blobs)) for _ in range(rng.randint(0, 4))]
            seen = set()
            overrides = [o for o in overrides if (o[0].lower(), o[1]) not in seen
                         and not seen.add((o[0].lower(), o[1]))]
            hostile = rng.random() < 0.2
            place.seed([("Prod", ["HOSTA", "h\xe9"])], overrides, active="Prod",
                       raw="DROP TABLE systems" if hostile else None)
            switches = rng.sample(words, rng.randint(1, 4)) + ["/FO:JSON"]
            if "/MKA" in " ".join(switches) and "/WHATIF" not in switches:
                switches.append("/WHATIF")  # never a real keepalive write here
            with self.subTest(round=round_, switches=switches):
                document(place, *switches, stdin=b"n\n")


def table_row_of(row):
    """The report row that the table shows for a document's row."""
    s = row["settings"]
    changed = set(row["changed"])

    def mark(*names):
        return "*" if changed & set(names) else " "

    def number(value, none, width):
        return (none if value is None else str(value)).rjust(width)

    def seconds(value):
        return "-".rjust(4) if value is None else str(value // 1000).rjust(4)

    level = {"default": " ", "global": "G", "system": "S", None: ""}[row["level"]]
    return ("{:>2} {:<9} | {}{}{}{}|".format(row["id"], row["name"], level, int(s["nagle"]),
                                            int(s["keepalive"]), mark("nagle", "keepalive"))
            + mark("send_cache") + str(s["send_cache"]).rjust(6) + " |"
            + mark("send_threshold") + str(s["send_threshold"]).rjust(6) + " |"
            + mark("max_send") + number(s["max_send"], "NoMax", 6) + " |"
            + mark("send_buffer") + number(s["send_buffer"], "-", 7) + " |"
            + mark("receive_buffer") + number(s["receive_buffer"], "-", 7) + " |"
            + mark("send_timeout_ms") + seconds(s["send_timeout_ms"]) + " |"
            + mark("receive_timeout_ms") + seconds(s["receive_timeout_ms"]) + " |")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
