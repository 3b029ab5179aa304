#!/usr/bin/env python3
"""Whole runs of the tool applying baselines to real SQLite stores:

  - an apply of 1,000 systems with 19 overrides each (19,000 records, about
    4 MB of document) into a store that lists the systems and holds none of
    them: its time and peak memory, and the cost of a record against an
    apply of a quarter the size (linear: a ratio near 1.00);
  - the check (/APPLY /WHATIF) of a small baseline that already holds,
    against the read-only report (/SVC:ALL) of the same store;
  - at fleet scale, 1,000 and 10,000 systems of 19 overrides each: an
    apply onto a store that holds none of them, its check and a second
    apply onto the store that holds it, and /EXPORT of that store (to a
    file, and inside the JSON document on standard output), each
    with its time, peak memory and cost of a record at both sizes;
  - the peak memory of the check of the largest documents, five million
    systems without overrides, and 400,000 systems of 19 entries each,
    against 4 times the document.

    apply_bench.py TOOL [ROUNDS]"""

import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

TOOL = sys.argv[1]
# FLEET alone runs only the fleet's rows.
FLEET = len(sys.argv) > 3 and sys.argv[3] == "fleet"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20

DDL = """
CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          active INTEGER NOT NULL DEFAULT 0);
CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
                     PRIMARY KEY(environment, name));
CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record BLOB NOT NULL,
                       PRIMARY KEY(system, service));
"""


def entry(n):
    return {"send_cache": 16384 + n, "send_threshold": 4096, "max_send": 100000 + n,
            "nagle": n % 2 == 0, "keepalive": n % 3 == 0, "send_buffer": 65536,
            "receive_buffer": None, "send_timeout_ms": 1000 + n, "receive_timeout_ms": None}


def baseline(systems):
    services = lambda base: {str(i): entry(base + i) for i in range(19)}
    return {"baseline": 1, "overrides": {
        "global": services(0),
        "systems": {f"HOST{n:05d}": services(n) for n in range(systems)}}}


def write_baseline(f, systems):
    """The same document as baseline(systems), written a system at a time:
    a child's peak memory counts this process's own at the time it starts,
    and a fleet's document held whole would be most of it."""
    services = lambda base: {str(i): entry(base + i) for i in range(19)}
    f.write('{"baseline": 1, "overrides": {"global": %s, "systems": {' % json.dumps(services(0)))
    for n in range(systems):
        f.write('%s"HOST%05d": %s' % (", " if n else "", n, json.dumps(services(n))))
    f.write("}}}")


def seed(folder, systems):
    store = os.path.join(folder, "store.db")
    db = sqlite3.connect(store)
    db.executescript(DDL)
    db.execute("INSERT INTO environments VALUES(0, 'Prod', 1)")
    db.executemany("INSERT INTO systems VALUES('Prod', ?)",
                   [(f"HOST{n:05d}",) for n in range(systems)])
    db.commit()
    db.close()
    return store


def timed(args, store, codes=(0,)):
    """Seconds and peak resident megabytes of one run."""
    env = dict(os.environ, VELOCAN_STORE=store)
    start = time.perf_counter()
    child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    assert codes is None or os.waitstatus_to_exitcode(status) in codes, (args, status)
    return seconds, usage.ru_maxrss / 1024.0


def apply_figures(systems, rounds):
    """Median seconds and the largest peak of applying `systems` systems into
    a fresh copy of the store each round."""
    with tempfile.TemporaryDirectory() as folder:
        pristine = os.path.join(folder, "pristine")
        os.mkdir(pristine)
        seed(pristine, systems)
        document = os.path.join(folder, "baseline.json")
        with open(document, "w") as f:
            json.dump(baseline(systems), f)
        size = os.path.getsize(document)
        times, peaks = [], []
        for _ in range(rounds):
            work = os.path.join(folder, "work")
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(pristine, work)
            seconds, peak = timed([TOOL, "/APPLY:" + document], os.path.join(work, "store.db"))
            db = sqlite3.connect(os.path.join(work, "store.db"))
            held = db.execute("SELECT count(*) FROM overrides").fetchone()[0]
            db.close()
            assert held == 19 * (systems + 1), held
            times.append(seconds)
            peaks.append(peak)
        return statistics.median(times), max(peaks), size


def check_figures(rounds):
    with tempfile.TemporaryDirectory() as folder:
        store = seed(folder, 3)
        small = {"baseline": 1, "overrides": {
            "global": {"4": entry(1), "7": entry(2)},
            "systems": {"HOST00000": {"1": entry(3)}, "HOST00002": {"18": entry(4)}}}}
        document = os.path.join(folder, "small.json")
        with open(document, "w") as f:
            json.dump(small, f)
        timed([TOOL, "/APPLY:" + document], store)
        check, report, ratios = [], [], []
        for _ in range(rounds):
            c, _ = timed([TOOL, "/APPLY:" + document, "/WHATIF"], store)
            # The report exits with the count of services it handled.
            r, _ = timed([TOOL, "/SVC:ALL", "/SYS:HOST00000"], store, None)
            check.append(c)
            report.append(r)
            ratios.append(c / r)
        return statistics.median(check), statistics.median(report), statistics.median(ratios)


def fleet_figures(systems, rounds):
    """Median seconds and largest peak MiB of each of a fleet's runs on
    `systems` systems: the apply onto a store that holds none of them, the
    check and the second apply onto the store that holds them, and the
    export of that store, to a file and in the JSON format."""
    with tempfile.TemporaryDirectory() as folder:
        pristine = os.path.join(folder, "pristine")
        os.mkdir(pristine)
        seed(pristine, systems)
        document = os.path.join(folder, "baseline.json")
        with open(document, "w") as f:
            write_baseline(f, systems)
        exported = os.path.join(folder, "exported.json")
        runs = {"apply": [], "check": [], "second apply": [], "export": [], "export JSON": []}
        for _ in range(rounds):
            work = os.path.join(folder, "work")
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(pristine, work)
            store = os.path.join(work, "store.db")
            runs["apply"].append(timed([TOOL, "/APPLY:" + document], store))
            runs["check"].append(timed([TOOL, "/APPLY:" + document, "/WHATIF"], store))
            runs["second apply"].append(timed([TOOL, "/APPLY:" + document], store))
            runs["export"].append(timed([TOOL, "/EXPORT:" + exported], store))
            # The baseline inside the run's document, on standard output.
            runs["export JSON"].append(timed([TOOL, "/EXPORT", "/FO:JSON"], store))
        return {name: (statistics.median(t for t, _ in figures), max(p for _, p in figures))
                for name, figures in runs.items()}


def print_fleet_figures(rounds):
    goals = {"apply": 1000, "check": 800, "second apply": 800, "export": 800, "export JSON": 800}
    alone = fleet_figures(0, rounds)
    small = fleet_figures(1000, rounds)
    large = fleet_figures(10_000, rounds)
    print("dravolin baselines at fleet scale, 19 overrides a system:")
    for name, goal in goals.items():
        per = [(sizes[name][0] - alone[name][0]) / (19 * count) * 1e6
               for sizes, count in ((small, 1000), (large, 10_000))]
        print(f"  {name:<14}{'1,000':>8}{small[name][0] * 1000:>9.1f} ms{small[name][1]:>8.1f} MiB"
              f"{per[0]:>8.2f} us/record")
        print(f"  {'':<14}{'10,000':>8}{large[name][0] * 1000:>9.1f} ms{large[name][1]:>8.1f} MiB"
              f"{per[1]:>8.2f} us/record   10,000 / 1,000 per record {per[1] / per[0]:.2f}")
        print(f"  {'':<14}goal at 10,000: at most {goal} ms and 64 MiB, "
              f"per record within 1.10 of 1,000's")


def document_peaks(folder, name, write):
    """Peak resident MiB of checking the document that `write` writes (in
    parts: this process's own memory would count in the peak of the tool it
    starts), in both formats, on a store that lists none of its systems;
    and the document's MiB."""
    document = os.path.join(folder, name)
    with open(document, "w") as f:
        write(f)
    size = os.path.getsize(document)
    assert size <= 64 * 1024 * 1024, size
    store = os.path.join(folder, "store.db")
    _, table = timed([TOOL, "/APPLY:" + document, "/WHATIF"], store)
    _, script = timed([TOOL, "/APPLY:" + document, "/WHATIF", "/FO:JSON"], store)
    return table, script, size / 1024.0 / 1024.0


def systems_document(count, entry):
    def write(f):
        f.write('{"baseline":1,"overrides":{"global":{},"systems":{')
        for part in range(0, count, 10_000):
            f.write("," if part else "")
            f.write(",".join('"%07d":%s' % (n, entry) for n in range(part, part + 10_000)))
        f.write("}}}")
    return write


def largest_figures():
    """The largest documents: five million systems without overrides, and
    400,000 systems of 19 empty entries each (every service at its
    defaults), each about 60 MiB."""
    every_service = "{" + ",".join('"%d":{}' % i for i in range(19)) + "}"
    with tempfile.TemporaryDirectory() as folder:
        return [("five million empty systems",
                 document_peaks(folder, "empty.json", systems_document(5_000_000, "{}"))),
                ("400,000 systems x 19 entries",
                 document_peaks(folder, "entries.json",
                                systems_document(400_000, every_service)))]


def main():
    if FLEET:
        print_fleet_figures(max(3, ROUNDS // 4))
        return
    large, peak, size = apply_figures(1000, max(3, ROUNDS // 4))
    small, _, _ = apply_figures(250, max(3, ROUNDS // 4))
    # A run's own cost (start, the store's opening) is that of an apply of
    # the global level alone; a record's is what the apply adds to it.
    alone, _, _ = apply_figures(0, max(3, ROUNDS // 4))
    per_large = (large - alone) / (19 * 1000) * 1e6
    per_small = (small - alone) / (19 * 250) * 1e6
    print(f"dravolin /APPLY of 1,000 systems x 19 overrides ({size / 1e6:.1f} MB document):")
    print(f"  {'time':<28}{large * 1000:>10.1f} ms     goal: at most 2000 ms, one unit")
    print(f"  {'peak memory':<28}{peak:>10.1f} MB     goal: under 64 MB")
    print(f"  {'the global level alone':<28}{alone * 1000:>10.1f} ms")
    print(f"  {'per record, 1,000 systems':<28}{per_large:>10.2f} us")
    print(f"  {'per record, 250 systems':<28}{per_small:>10.2f} us")
    print(f"  {'1,000 / 250 per record':<28}{per_large / per_small:>10.2f}        "
          f"(1.00 = linear in records)")
    check, report, ratio = check_figures(ROUNDS)
    print("dravolin /APPLY /WHATIF of a small baseline that holds, against /SVC:ALL:")
    print(f"  {'check':<28}{check * 1000:>10.2f} ms")
    print(f"  {'report':<28}{report * 1000:>10.2f} ms")
    print(f"  {'check / report':<28}{ratio:>10.2f}x        goal: at most 1.50x")
    print_fleet_figures(max(3, ROUNDS // 4))
    for says, (table, script, size) in largest_figures():
        print(f"dravolin /APPLY /WHATIF of {says} ({size:.1f} MiB document), peak memory:")
        print(f"  {'table':<28}{table:>10.1f} MiB    goal: at most {4 * size:.1f} MiB "
              f"(4 times the document)")
        print(f"  {'/FO:JSON':<28}{script:>10.1f} MiB    goal: the same")


if __name__ == "__main__":
    main()
