#!/usr/bin/env python3
"""The folders of src/ as layers: every #include "folder/..." of ours in every
file under src/ must be one that the file's folder may use, as the rules below
say (the developer guide's Layout table). The tool's folders build as one
library, so the compiler alone cannot stop a lower folder reaching a higher one.

A break that the code has today, and that is not mended at once, is listed in
the file of known breaks: one line per file and include, sorted. That list may
only shrink: a new break fails, and so does a listed break that no longer
happens, so that the list never hides one.

    layout_test.py SRC KNOWN_BREAKS"""

import pathlib
import re
import sys
import unittest

SRC = pathlib.Path(sys.argv[1])
KNOWN_BREAKS = pathlib.Path(sys.argv[2])

TOOL = ["cmdline", "perf", "keepalive", "script", "baseline"]

# One row per folder of src/: the sentence, the folder, and what it may use,
# each a folder ("os") or a single header ("services/run_context.h"). A folder
# always uses its own files.
BELOW_DRIVER = ("may use the tool's folders below driver/, settings/, services/run_context.h,"
                " ostrel/ and os/")
TOOL_USES = TOOL + ["settings", "services/run_context.h", "ostrel", "os"]
RULES = [
    ("driver/, the one action of a run, may use every folder of ours",
     "driver", TOOL + ["settings", "services", "ostrel", "os"]),
    (f"cmdline/ {BELOW_DRIVER}", "cmdline", TOOL_USES),
    (f"perf/ {BELOW_DRIVER}", "perf", TOOL_USES),
    ("keepalive/ may use the tool's folders below driver/, services/run_context.h, ostrel/ and os/",
     "keepalive", TOOL + ["services/run_context.h", "ostrel", "os"]),
    ("script/, the JSON documents, may use cmdline/, keepalive/, settings/,"
     " services/run_context.h, ostrel/ and os/, nothing of perf/ or baseline/",
     "script", ["cmdline", "keepalive", "settings", "services/run_context.h", "ostrel", "os"]),
    (f"baseline/ {BELOW_DRIVER}", "baseline", TOOL_USES),
    ("settings/, the settings' and switches' tables, may use the record's layout"
     " (ostrel/perf_record.h) only", "settings", ["ostrel/perf_record.h"]),
    ("services/ may use ostrel/ and os/ only", "services", ["ostrel", "os"]),
    ("ostrel/ may use os/ only", "ostrel", ["os"]),
    ("os/ may use nothing of ours", "os", []),
]
RULE_OF = {folder: (sentence, uses) for sentence, folder, uses in RULES}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def folders():
    return sorted(p.name for p in SRC.iterdir() if p.is_dir())


def sources():
    return sorted(p for p in SRC.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def allowed(uses, own, included):
    first = included.split("/", 1)[0]
    return first == own or first in uses or included in uses


def name_of(path, included):
    """The include as folder/header, also where it climbs out of its folder
    ("../driver/dispatch.h"), which would otherwise pass for no folder's."""
    if ".." not in included.split("/"):
        return included
    resolved = (path.parent / included).resolve()
    try:
        inside = resolved.relative_to(SRC.resolve())
    except ValueError:
        return included
    return f"{inside.parts[0]}/{resolved.name}"


def breaks():
    """Each include of ours that its file's folder may not use, as
    (file, include, line number, rule)."""
    ours = set(folders())
    found = []
    for path in sources():
        relative = path.relative_to(SRC)
        own = relative.parts[0]
        sentence, uses = RULE_OF.get(own, ("", []))
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue  # another library's header, or one beside the file
            included = name_of(path, match.group(1))
            if included.split("/", 1)[0] in ours and not allowed(uses, own, included):
                found.append((f"src/{relative.as_posix()}", included, number, sentence))
    return found


def known_breaks():
    lines = KNOWN_BREAKS.read_text(encoding="utf-8").splitlines()
    return [line for line in lines if line.strip() and not line.startswith("#")]


def key(file, included):
    return f'{file} "{included}"'


class Layout(unittest.TestCase):
    def test_every_folder_of_src_has_a_rule(self):
        for folder in folders():
            with self.subTest(folder=folder):
                self.assertTrue(folder in RULE_OF,
                                f"src/{folder}/ has no row in the layout rules of {__file__}: "
                                "place it in the developer guide's Layout table and add its row")

    def test_no_folder_includes_what_its_rule_forbids(self):
        known = set(known_breaks())
        new = [f'{file}:{number}: includes "{included}", but {sentence}'
               for file, included, number, sentence in breaks()
               if key(file, included) not in known]
        if new:
            self.fail("\n" + "\n".join(new))

    def test_the_known_breaks_all_still_happen(self):
        happening = {key(file, included) for file, included, _, _ in breaks()}
        gone = [line for line in known_breaks() if line not in happening]
        if gone:
            self.fail(f"mended, so remove from {KNOWN_BREAKS}:\n" + "\n".join(gone))

    def test_the_known_breaks_are_sorted_and_each_listed_once(self):
        listed = known_breaks()
        self.assertEqual(listed, sorted(set(listed)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
