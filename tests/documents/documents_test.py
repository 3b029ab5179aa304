#!/usr/bin/env python3
"""The documents held against the tool's tables of settings and switches.

The tables (src/settings/) are the one definition of each setting and each
switch; settings_tables_dump prints them as JSON. Every document that
repeats a fact of theirs is read here and compared with them: the two JSON
Schemas, the help page, the manual page, the administrator's guide, the
Ansible collection (its Python home, its modules' argument_spec, and their
documentation as ansible-doc shows it), the PowerShell module (its settings'
table and the parameters of Set-DravolinSetting, as pwsh reads them), the
fuzz dictionaries and the tests' own list of switches.

A difference names the fact, the document's place and both values. One that
is true today and cannot be mended yet is a line of the file of known
differences: sorted, and it may only shrink. A new difference fails, and so
does a listed one that no longer differs.

    documents_test.py DUMP SOURCE_DIR KNOWN_DIFFERENCES

DUMP is the tables' JSON, or the program that prints it. ansible-doc and
pwsh are found on PATH (pwsh also in ~/.dotnet/tools); a document whose
reader is missing is skipped, and its known lines with it."""

import copy
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree

DUMP = sys.argv[1] if __name__ == "__main__" else None
ROOT = pathlib.Path(sys.argv[2]).resolve() if __name__ == "__main__" else None
KNOWN = pathlib.Path(sys.argv[3]) if __name__ == "__main__" else None


class Difference:
    """A fact that a document gives otherwise than the tables."""

    def __init__(self, family, place, fact, document, tables):
        self.family, self.place, self.fact = family, place, fact
        self.document, self.tables = document, tables

    def line(self):
        return f"{self.place}: {self.fact}: {self.document} (tables: {self.tables})"


class Unreadable(Exception):
    """A document whose reader is missing on this machine."""


def load_dump(given):
    path = pathlib.Path(given)
    if path.suffix == ".json":
        return json.loads(path.read_text(encoding="utf-8"))
    out = subprocess.run([str(path)], check=True, capture_output=True)
    return json.loads(out.stdout.decode("utf-8"))


def run(command, env):
    """A reader's standard output; its standard error in the failure."""
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} exited with {done.returncode}:\n{done.stderr}")
    return done.stdout


def show(value):
    return json.dumps(value) if not isinstance(value, str) else value


class Collector:
    """The differences of one document family, each fact once."""

    def __init__(self, family):
        self.family = family
        self.found = []

    def differ(self, place, fact, document, tables):
        self.found.append(Difference(self.family, place, fact, show(document), show(tables)))

    def same(self, place, fact, document, tables):
        if document != tables:
            self.differ(place, fact, document, tables)

    def same_list(self, place, fact, document, tables, ordered=True):
        """A list that the document gives in the tables' order, or in any
        order where its order means nothing (a JSON object's keys, an enum)."""
        if document == tables or not ordered and sorted(map(show, document)) == sorted(
                map(show, tables)):
            return
        missing = [x for x in tables if x not in document]
        extra = [x for x in document if x not in tables]
        if missing:
            self.differ(place, fact + " lacks", missing, tables)
        if extra:
            self.differ(place, fact + " has what the tables lack", extra, tables)
        if not missing and not extra:
            self.differ(place, fact + " is not in the tables' order", document, tables)


def setting_keys(dump):
    return [s["key"] for s in dump["settings"]]


# ---- the JSON Schemas


def nullable_in_schema(prop, defs):
    """Whether a schema property allows null, and the integer schema beside it."""
    if "$ref" in prop:
        return nullable_in_schema(resolve_ref(prop["$ref"], defs), defs)
    if "oneOf" in prop:
        allows = any(alt.get("type") == "null" for alt in prop["oneOf"])
        number = next((a for a in prop["oneOf"] if a.get("type") != "null"), {})
        if "$ref" in number:
            number = resolve_ref(number["$ref"], defs)
        return allows, number
    return False, prop


def resolve_ref(ref, defs):
    name = ref.rsplit("/", 1)[-1]
    return defs[name]


def check_setting_schema(c, place, prop, setting, defs):
    nullable, value = nullable_in_schema(prop, defs)
    key = setting["key"]
    c.same(place, f"{key} may be null", nullable, setting["nullable"])
    kind = "boolean" if value.get("type") == "boolean" else "integer"
    c.same(place, f"{key} is a boolean or an integer", kind, setting["kind"])
    if setting["kind"] == "integer":
        c.same(place, f"{key}'s minimum", value.get("minimum"), setting["lowest"])
        c.same(place, f"{key}'s maximum", value.get("maximum"), setting["highest"])


def check_output_schema(dump, root):
    c = Collector("output schema")
    schema = json.loads((root / "doc/dravolin.schema.json").read_text(encoding="utf-8"))
    defs = schema["$defs"]
    place = "doc/dravolin.schema.json"
    settings = defs["settings"]
    keys = setting_keys(dump)
    c.same_list(f"{place} $defs.settings.required", "the settings' keys",
                settings.get("required", []), keys, ordered=False)
    c.same_list(f"{place} $defs.settings.properties", "the settings' keys",
                list(settings["properties"]), keys, ordered=False)
    for setting in dump["settings"]:
        prop = settings["properties"].get(setting["key"])
        if prop is not None:
            check_setting_schema(c, f"{place} $defs.settings.properties", prop, setting, defs)
    c.same_list(f"{place} properties.action.enum", "the actions",
                schema["properties"]["action"]["enum"], dump["actions"] + [None], ordered=False)
    c.same_list(f"{place} $defs.error.properties.id.enum", "the error ids",
                defs["error"]["properties"]["id"]["enum"], dump["error_ids"], ordered=False)
    c.same_list(f"{place} $defs.service.properties.changed.items.enum", "the changed settings",
                defs["service"]["properties"]["changed"]["items"]["enum"], keys, ordered=False)
    c.same_list(f"{place} $defs.change.properties.change.enum", "the baseline's changes",
                defs["change"]["properties"]["change"]["enum"], dump["changes"], ordered=False)
    return c.found


def check_baseline_schema(dump, root):
    c = Collector("baseline schema")
    schema = json.loads((root / "doc/dravolin-baseline.schema.json").read_text(encoding="utf-8"))
    defs = schema["$defs"]
    place = "doc/dravolin-baseline.schema.json $defs.entry"
    entry = defs["entry"]
    c.same_list(f"{place}.properties", "the settings' keys", list(entry["properties"]),
                setting_keys(dump), ordered=False)
    # A setting left out is the service's built-in default: none is required.
    c.same(f"{place}.required", "the settings an entry must give", entry.get("required", []), [])
    for setting in dump["settings"]:
        prop = entry["properties"].get(setting["key"])
        if prop is not None:
            check_setting_schema(c, f"{place}.properties", prop, setting, defs)
    return c.found


# ---- the help page


def element_text(page, element_id):
    """The text of the element with this id, up to its end tag."""
    match = re.search(r'<(\w+)[^>]*\bid="%s"[^>]*>' % re.escape(element_id), page)
    if not match:
        return None
    end = page.find("</%s>" % match.group(1), match.end())
    return page[match.start():end if end >= 0 else len(page)]


def codes(html):
    return [re.sub(r"<[^>]+>", "", c) for c in re.findall(r"<code[^>]*>(.*?)</code>", html, re.S)]


def between(text, start, end):
    """The text after the first `start` up to the next `end`, or None."""
    at = text.find(start)
    if at < 0:
        return None
    stop = text.find(end, at + len(start))
    return text[at + len(start):stop if stop >= 0 else len(text)]


def names_switch(text, keyword):
    return re.search(r"/%s(?![A-Za-z])" % re.escape(keyword), text) is not None


def check_help_page(dump, root):
    c = Collector("help page")
    page = (root / "doc/dravolin.htm").read_text(encoding="utf-8")
    place = "doc/dravolin.htm"
    for switch in dump["switches"]:
        entry = element_text(page, switch["id"])
        if entry is None:
            c.differ(place, f"/{switch['keyword']}'s entry", "no element", f'id="{switch["id"]}"')
        elif not names_switch(entry, switch["keyword"]):
            c.differ(f'{place} id="{switch["id"]}"', f"/{switch['keyword']}'s entry names it",
                     "no", "yes")
    keys = element_text(page, "json-keys")
    if keys is None:
        c.differ(place, "the JSON keys' paragraph", "none", 'id="json-keys"')
    else:
        shown = codes(keys)
        missing = [k for k in setting_keys(dump) if k not in shown]
        if missing:
            c.differ(f'{place} id="json-keys"', "the settings' keys lack", missing,
                     setting_keys(dump))
    common = element_text(page, "json-common")
    if common is None:
        c.differ(place, "the common keys' paragraph", "none", 'id="json-common"')
        return c.found
    listed = between(common, "<code>action</code> (", ")") or ""
    actions = codes(listed) + ([None] if "null" in listed else [])
    c.same_list(f'{place} id="json-common"', "the actions", actions, dump["actions"] + [None])
    ids = between(common, "The ids are", "</p>")
    c.same_list(f'{place} id="json-common"', "the error ids", codes(ids or ""), dump["error_ids"])
    return c.found


# ---- the manual page


ALTERNATING = {"BR", "BI", "IB", "RB", "RI", "IR"}
SINGLE = {"B", "I", "SM", "SB"}


def roff_arguments(text):
    return [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', text)]


def roff_text(source):
    """The manual page as plain text, its sections marked "§NAME"."""
    pieces = []
    for line in source.splitlines():
        if line.startswith(('.\\"', "'\\\"")):
            continue
        if line.startswith("."):
            macro, _, rest = line[1:].partition(" ")
            if macro == "SH":
                pieces.append("\n§" + " ".join(roff_arguments(rest)) + "\n")
                continue
            if macro in ALTERNATING:
                line = "".join(roff_arguments(rest))
            elif macro in SINGLE:
                line = " ".join(roff_arguments(rest))
            else:
                continue
        pieces.append(line)
    text = ""
    for piece in pieces:
        joined = piece.endswith("\\c")
        piece = piece[:-2] if joined else piece
        text += piece + ("" if joined else " ")
    for escape, plain in (("\\%", ""), ("\\-", "-"), ("\\&", ""), ("\\e", "\\"), ("\\ ", " "),
                          ("\\fB", ""), ("\\fI", ""), ("\\fR", ""), ("\\fP", "")):
        text = text.replace(escape, plain)
    return re.sub(r"[ \t]+", " ", text)


def listed_words(text):
    """The words of a list "a, b, c and d" or "a, b, or null for ...", as given."""
    words = [re.sub(r"^(and|or)\s+", "", w.strip())
             for w in re.split(r",\s*|\s+and\s+|\s+or\s+", text.strip())]
    return [None if w.startswith("null") else w for w in words if w]


def check_manual_page(dump, root):
    c = Collector("manual page")
    text = roff_text((root / "doc/dravolin.1").read_text(encoding="utf-8"))
    place = "doc/dravolin.1"
    options = between(text, "§OPTIONS", "\n§") or ""
    for switch in dump["switches"]:
        if not names_switch(options, switch["keyword"]):
            c.differ(f"{place} OPTIONS", f"/{switch['keyword']} is described", "no", "yes")
    actions = between(text, " action (", ")")
    c.same_list(place, "the actions", listed_words(actions or ""), dump["actions"] + [None])
    ids = between(text, "the ids are ", ")")
    c.same_list(place, "the error ids", listed_words(ids or ""), dump["error_ids"])
    return c.found


# ---- the administrator's guide


def backticked(text):
    return re.findall(r"`([^`]+)`", text)


def check_admin_guide(dump, root):
    c = Collector("administrator's guide")
    guide = (root / "doc/admin-guide.md").read_text(encoding="utf-8")
    place = "doc/admin-guide.md"
    flat = re.sub(r"\s+", " ", guide)
    actions = between(flat, "`action` (", ")")
    listed = backticked(actions or "")
    if actions is not None and "null" in actions:
        listed.append(None)
    c.same_list(f"{place} Scripts", "the actions", listed, dump["actions"] + [None])
    ids = between(flat, "each error an `id`:", "; and its `message`")
    c.same_list(f"{place} Scripts", "the error ids", backticked(ids or ""), dump["error_ids"])
    ranges = between(flat, "The settings are those of the JSON documents:", "A number with")
    given = {}
    for keys, low, high, null in re.findall(
            r"((?:`\w+`(?:, | and )?)+) (\d+) to (\d+)( or null)?", ranges or ""):
        for key in backticked(keys):
            given[key] = ("integer", int(low), int(high), bool(null))
    for keys in re.findall(r"((?:`\w+`(?:, | and )?)+) true or false", ranges or ""):
        for key in backticked(keys):
            given[key] = ("boolean", 0, 1, False)
    for setting in dump["settings"]:
        key = setting["key"]
        table = (setting["kind"], setting["lowest"], setting["highest"], setting["nullable"])
        if key not in given:
            c.differ(f"{place} Baselines", f"{key}'s range", "not given", list(table))
        elif given[key] != table:
            c.differ(f"{place} Baselines", f"{key}'s range", list(given[key]), list(table))
    extra = sorted(set(given) - set(setting_keys(dump)))
    if extra:
        c.differ(f"{place} Baselines", "the ranges name settings the tables lack", extra, [])
    return c.found


# ---- the Ansible collection

MODULES = ["override", "keepalive", "info", "baseline"]

# Runs each module's main() with AnsibleModule replaced by one that prints
# the argument_spec it is given, under the Python that runs Ansible.
SPEC_PROBE = r"""
import json, sys
import ansible.module_utils.basic as basic
class Given(Exception):
    pass
class Probe:
    def __init__(self, argument_spec=None, **kwargs):
        raise Given(argument_spec)
basic.AnsibleModule = Probe
import importlib
argument_specs = {}
for name in sys.argv[1:]:
    module = importlib.import_module("ansible_collections.dravolin.client.plugins.modules." + name)
    try:
        module.main()
    except Given as given:
        argument_specs[name] = given.args[0]
from ansible_collections.dravolin.client.plugins.module_utils import dravolin
argument_specs["module_utils"] = dravolin.SETTINGS
print(json.dumps(argument_specs))
"""


def ansible_python():
    """The Python that runs ansible-doc, as its first line names it."""
    doc = shutil.which("ansible-doc")
    if not doc:
        raise Unreadable("ansible-doc is missing")
    first = pathlib.Path(doc).read_text(errors="replace").splitlines()[0]
    return doc, first[2:].strip().split()


_ANSIBLE = None


def read_collection(root):
    """The modules' documentation (ansible-doc --json), their argument_spec
    and the collection's settings, read once."""
    global _ANSIBLE
    if _ANSIBLE is not None:
        return _ANSIBLE
    doc, python = ansible_python()
    with tempfile.TemporaryDirectory() as work:
        home = pathlib.Path(work)
        (home / "ansible_collections/dravolin").mkdir(parents=True)
        (home / "ansible_collections/dravolin/client").symlink_to((root / "ansible").resolve())
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=work, ANSIBLE_HOME=str(home / "home"),
                   ANSIBLE_LOCAL_TEMP=str(home / "tmp"), ANSIBLE_CONFIG=str(home / "none.cfg"),
                   ANSIBLE_NOCOLOR="1", PYTHONPATH=work)
        names = ["dravolin.client." + m for m in MODULES]
        docs = json.loads(run([doc, "--json", "-t", "module"] + names, env))
        argument_specs = json.loads(run(python + ["-c", SPEC_PROBE] + MODULES, env))
    _ANSIBLE = (docs, argument_specs)
    return _ANSIBLE


ANSIBLE_KIND = {"integer": "int", "boolean": "bool"}


def described_span(lines):
    """The smallest and largest number of the description's "A to B" and "up to B"."""
    text = " ".join(lines if isinstance(lines, list) else [lines])
    spans = [(int(a), int(b)) for a, b in re.findall(r"\b(\d+) to (\d+)\b", text)]
    spans += [(None, int(b)) for b in re.findall(r"\bup to (\d+)\b", text)]
    if not spans:
        return None
    lows = [a for a, _ in spans if a is not None]
    return [min(lows) if lows else None, max(b for _, b in spans)]


def check_collection(dump, root):
    c = Collector("Ansible collection")
    docs, argument_specs = read_collection(root)
    home = "ansible/plugins/module_utils/dravolin.py SETTINGS"
    facts = argument_specs["module_utils"]
    # In a settings object's order, which the module's command lines follow.
    c.same_list(home, "the settings' keys", [s["key"] for s in facts], dump["document_order"])
    by_key = {s["key"]: s for s in facts}
    for setting in dump["settings"]:
        mine = by_key.get(setting["key"])
        if mine is None:
            continue
        key = setting["key"]
        c.same(home, f"{key}'s kind", mine["kind"], ANSIBLE_KIND[setting["kind"]])
        c.same(home, f"{key} may be null", mine["nullable"], setting["nullable"])
        c.same(home, f"{key}'s switch", mine["switch"], setting["switch"])
        if setting["kind"] == "integer":
            c.same(home, f"{key}'s range", [mine["lowest"], mine["highest"]],
                   [setting["lowest"], setting["highest"]])

    options = argument_specs["override"]["settings"].get("options") or {}
    place = "ansible/plugins/modules/override.py argument_spec settings.options"
    c.same_list(place, "the settings' keys", list(options), setting_keys(dump), ordered=False)
    for setting in dump["settings"]:
        if setting["key"] in options:
            c.same(place, f"{setting['key']}'s type", options[setting["key"]].get("type"),
                   ANSIBLE_KIND[setting["kind"]])

    options = docs["dravolin.client.override"]["doc"]["options"]["settings"].get("suboptions", {})
    place = "ansible-doc dravolin.client.override settings.suboptions"
    c.same_list(place, "the settings' keys", list(options), setting_keys(dump), ordered=False)
    for setting in dump["settings"]:
        option = options.get(setting["key"])
        if option is None:
            continue
        key = setting["key"]
        c.same(place, f"{key}'s type", option.get("type"), ANSIBLE_KIND[setting["kind"]])
        span = described_span(option.get("description", []))
        if setting["kind"] == "integer" and span is not None:
            c.same(place, f"{key}'s range as described", span,
                   [setting["lowest"], setting["highest"]])

    # The documentation and the argument_spec of every module give the same
    # options with the same types.
    for module in MODULES:
        documented = docs["dravolin.client." + module]["doc"].get("options", {})
        options = argument_specs[module]
        place = f"ansible-doc dravolin.client.{module} against its argument_spec"
        c.same(place, "the options", sorted(documented), sorted(options))
        for name in sorted(set(documented) & set(options)):
            c.same(place, f"{name}'s type", documented[name].get("type", "str"),
                   options[name].get("type", "str"))
            if "choices" in documented[name] or "choices" in options[name]:
                c.same(place, f"{name}'s choices", documented[name].get("choices"),
                       options[name].get("choices"))
    return c.found


# ---- the PowerShell module

PWSH_PROBE = r"""
$ErrorActionPreference = 'Stop'
$module = Import-Module (Join-Path $args[0] 'Dravolin.psd1') -PassThru -Force
$settings = & $module { $script:DravolinSettings }
$command = Get-Command Set-DravolinSetting
$parameters = [ordered] @{}
foreach ($setting in $settings) {
    $parameter = $command.Parameters[$setting.Property]
    if ($null -eq $parameter) { continue }
    $range = $parameter.Attributes | Where-Object { $_ -is [System.Management.Automation.ValidateRangeAttribute] }
    $parameters[$setting.Property] = [ordered] @{
        Type = $parameter.ParameterType.ToString()
        AllowNull = [bool] ($parameter.Attributes | Where-Object { $_ -is [System.Management.Automation.AllowNullAttribute] })
        Range = if ($range) { @([long] $range.MinRange, [long] $range.MaxRange) } else { $null }
    }
}
[ordered] @{
    Settings = @(foreach ($s in $settings) { [ordered] @{ Property = $s.Property; Key = $s.Key; Switch = $s.Switch; Kind = $s.Kind; HasNull = $s.ContainsKey('Null'); Max = $s.Max } })
    Parameters = $parameters
    TimeoutMaxMs = & $module { $script:DravolinTimeoutMaxMs }
} | ConvertTo-Json -Depth 5 -Compress
"""

_PWSH = None


def read_powershell(root):
    global _PWSH
    if _PWSH is not None:
        return _PWSH
    pwsh = shutil.which("pwsh") or shutil.which("pwsh", path=str(pathlib.Path.home() / ".dotnet/tools"))
    if not pwsh:
        raise Unreadable("pwsh is missing")
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work, XDG_CACHE_HOME=work, XDG_DATA_HOME=work,
                   XDG_CONFIG_HOME=work, POWERSHELL_TELEMETRY_OPTOUT="1",
                   POWERSHELL_UPDATECHECK="Off")
        script = pathlib.Path(work) / "probe.ps1"
        script.write_text(PWSH_PROBE, encoding="utf-8")
        out = run([pwsh, "-NoProfile", "-NonInteractive", "-File", str(script),
                   str((root / "powershell/Dravolin").resolve())], env)
    _PWSH = json.loads(out)
    return _PWSH


def check_powershell(dump, root):
    c = Collector("PowerShell module")
    facts = read_powershell(root)
    table = "powershell/Dravolin/Private/Settings.ps1 $DravolinSettings"
    rows = facts["Settings"]
    c.same_list(table, "the settings' keys", [r["Key"] for r in rows], setting_keys(dump), ordered=False)
    by_key = {r["Key"]: r for r in rows}
    parameters = facts["Parameters"]
    view = service_setting_columns(root)
    place = "powershell/Dravolin/Public/Set-DravolinSetting.ps1"
    for setting in dump["settings"]:
        row = by_key.get(setting["key"])
        if row is None:
            continue
        key = setting["key"]
        c.same(table, f"{key}'s switch", row["Switch"], setting["switch"])
        c.same(table, f"{key} is a boolean", row["Kind"] == "Boolean", setting["kind"] == "boolean")
        c.same(table, f"{key} has a switch value for null", row["HasNull"], setting["nullable"])
        parameter = parameters.get(row["Property"])
        if parameter is None:
            c.differ(place, f"-{row['Property']} ({key})", "no parameter", setting["kind"])
            continue
        boolean = parameter["Type"] == "System.Boolean"
        c.same(place, f"-{row['Property']} is a boolean", boolean, setting["kind"] == "boolean")
        nullable = parameter["AllowNull"] and "Nullable" in parameter["Type"]
        c.same(place, f"-{row['Property']} may be null", nullable, setting["nullable"])
        if parameter["Range"] is not None:
            c.same(place, f"-{row['Property']}'s ValidateRange", parameter["Range"],
                   [setting["lowest"], setting["highest"]])
        if row["Property"] not in view:
            c.differ(f"{FORMAT_FILE} Dravolin.ServiceSetting", f"{key}'s column", "none",
                     row["Property"])
        if row["Kind"] == "Amount" and row.get("Max") is None:
            c.differ(table, f"{key}'s largest value that reaches the tool (Max)", "none",
                     setting["highest"])
            continue
        passed = passed_range(facts, row, setting)
        if passed is not None and parameter["Range"] is not None:
            # A parameter's ValidateRange narrows what reaches the tool.
            passed = [max(passed[0], parameter["Range"][0]), min(passed[1], parameter["Range"][1])]
        if passed is not None:
            c.same(table, f"{key}'s values that reach the tool", passed,
                   [setting["lowest"], setting["highest"]])
    return c.found


FORMAT_FILE = "powershell/Dravolin/Dravolin.Format.ps1xml"


def service_setting_columns(root):
    """The properties that the table view of a service's settings shows."""
    tree = xml.etree.ElementTree.parse(root / FORMAT_FILE)
    for view in tree.iter("View"):
        if view.findtext("Name") == "Dravolin.ServiceSetting":
            return [item.text for item in view.iter("PropertyName")]
    return []


def passed_range(facts, row, setting):
    """The values the module passes to the setting's switch, where its own
    limits say (an amount up to its row's Max, which is no maximum when it is
    the setting's null marker; a timeout from 1 ms, 0 being null, up to
    $DravolinTimeoutMaxMs)."""
    if row["Kind"] == "Amount":
        highest = row["Max"]
        if highest == setting["null_marker"]:
            highest -= 1
        return [0, highest]
    if row["Kind"] == "Timeout":
        return [1, facts["TimeoutMaxMs"]]
    return None


# ---- the fuzz dictionaries and the tests' list of switches


def dictionary_entries(path):
    entries = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line.startswith('"') and line.endswith('"'):
            entries.add(line[1:-1].replace('\\"', '"'))
    return entries


def check_fuzz_dictionaries(dump, root):
    c = Collector("fuzz dictionaries")
    place = "fuzz/command_line_fuzzer.dict"
    entries = dictionary_entries(root / place)
    for switch in dump["switches"]:
        for form in ("/" + switch["keyword"], "/" + switch["keyword"] + ":"):
            if form not in entries:
                c.differ(place, f"/{switch['keyword']}'s entry", "none", form)
    place = "fuzz/baseline_document_fuzzer.dict"
    entries = dictionary_entries(root / place)
    for key in setting_keys(dump):
        if f'"{key}"' not in entries:
            c.differ(place, f"{key}'s entry", "none", f'"{key}"')
    return c.found


def check_test_lists(dump, root):
    c = Collector("tests' lists")
    place = "tests/unit/help_page_test.cpp HelpPage.DescribesEverySwitch"
    source = (root / "tests/unit/help_page_test.cpp").read_text(encoding="utf-8")
    body = between(source, "TEST(HelpPage, DescribesEverySwitch)", "\n}") or ""
    listed = re.findall(r'"/([^"]+)"', body)
    c.same(place, "the switches", sorted(listed), sorted(s["keyword"] for s in dump["switches"]))
    # The usage text is fixed byte for byte; the tests keep it, and the
    # tables say which switches it names.
    place = "tests/support/tool_text.cpp kUsageText"
    source = (root / "tests/support/tool_text.cpp").read_text(encoding="utf-8")
    usage = between(source, "kUsageText[] =", ";") or ""
    for switch in dump["switches"]:
        c.same(place, f"/{switch['keyword']} is named", names_switch(usage, switch["keyword"]),
               switch["usage"])
    return c.found


FAMILIES = [
    ("the output documents' schema", check_output_schema),
    ("the baseline's schema", check_baseline_schema),
    ("the help page", check_help_page),
    ("the manual page", check_manual_page),
    ("the administrator's guide", check_admin_guide),
    ("the Ansible collection", check_collection),
    ("the PowerShell module", check_powershell),
    ("the fuzz dictionaries", check_fuzz_dictionaries),
    ("the tests' list of switches", check_test_lists),
]


def all_differences(dump, root):
    """Every difference, and the families that could not be read here."""
    found, skipped = [], []
    for name, check in FAMILIES:
        try:
            found += check(dump, root)
        except Unreadable as why:
            print(f"SKIP {name}: {why}", file=sys.stderr)
            skipped.append(check)
    return found, skipped


def known_lines():
    return [line for line in KNOWN.read_text(encoding="utf-8").splitlines()
            if line.strip() and not line.startswith("#")]


class DocumentsAgree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dump = load_dump(DUMP)
        cls.found, cls.skipped = all_differences(cls.dump, ROOT)

    def test_the_known_differences_are_sorted(self):
        lines = known_lines()
        for before, after in zip(lines, lines[1:]):
            if after < before:
                self.fail(f"{KNOWN.name} is not sorted: {after!r} comes before {before!r}")

    def test_no_document_differs_from_the_tables_unless_known(self):
        known = set(known_lines())
        new = [d for d in self.found if d.line() not in known]
        if new:
            self.fail("documents that differ from the tables (mend the document, or the"
                      " tables):\n" + "\n".join("  " + d.line() for d in new))

    def test_every_known_difference_still_differs(self):
        seen = {d.line() for d in self.found}
        skipped = skipped_places(self.skipped)
        stale = [line for line in known_lines()
                 if line not in seen and not any(line.startswith(p) for p in skipped)]
        if stale:
            self.fail(f"lines of {KNOWN.name} that no longer differ (remove them):\n"
                      + "\n".join("  " + line for line in stale))


def skipped_places(skipped):
    """The beginnings of the known lines of the families not read here."""
    places = {check_collection: ["ansible"], check_powershell: ["powershell"]}
    return [p for check in skipped for p in places.get(check, [])]


class EveryDocumentSeesANewSetting(unittest.TestCase):
    """A setting and a switch that the tables gain and no document has yet
    must be reported by each document's check: one that reads nothing, or
    the wrong part of its document, would pass whatever the tables say."""

    @classmethod
    def setUpClass(cls):
        dump = copy.deepcopy(load_dump(DUMP))
        # Names that no document can hold, whatever the tables gain.
        dump["settings"].append(dict(
            name="Unheard", key="unheard_of", switch="UNHEARD", kind="integer", lowest=0,
            highest=65535, nullable=True, null_marker=4294967295, record_word=3, flag=None,
            column="Unheard"))
        dump["switches"].append(dict(keyword="UNHEARD", id="switch-unheard", role="value",
                                     form="number", settings=["unheard_of"], companions=None,
                                     usage=True))
        dump["actions"].append("unheard-action")
        dump["error_ids"].append("unheard-error")
        dump["changes"].append("unheard-change")
        cls.dump = dump

    def test_each_document_reports_what_it_lacks(self):
        cases = [
            ("the output schema lacks the key, the action, the error id and the change",
             check_output_schema, ["unheard_of", "unheard-action", "unheard-error", "unheard-change"]),
            ("the baseline schema lacks the key", check_baseline_schema, ["unheard_of"]),
            ("the help page lacks the switch's entry, the key, the action and the error id",
             check_help_page, ["switch-unheard", "unheard_of", "unheard-action", "unheard-error"]),
            ("the manual page lacks the switch, the action and the error id",
             check_manual_page, ["/UNHEARD", "unheard-action", "unheard-error"]),
            ("the administrator's guide lacks the range, the action and the error id",
             check_admin_guide, ["unheard_of", "unheard-action", "unheard-error"]),
            ("the collection's home, argument_spec and documentation lack the key",
             check_collection, ["dravolin.py", "argument_spec", "ansible-doc"]),
            ("the PowerShell module lacks the setting", check_powershell, ["unheard_of"]),
            ("the fuzz dictionaries lack the switch and the key", check_fuzz_dictionaries,
             ["/UNHEARD", '"unheard_of"']),
            ("the tests' list of switches and their usage text lack the switch",
             check_test_lists, ["HelpPage.DescribesEverySwitch: the switches", "kUsageText: /UNHEARD"]),
        ]
        for name, check, words in cases:
            with self.subTest(name):
                try:
                    lines = [d.line() for d in check(self.dump, ROOT)]
                except Unreadable as why:
                    self.skipTest(str(why))
                for word in words:
                    self.assertTrue(any(word in line for line in lines),
                                    f"{word!r} in none of:\n" + "\n".join(lines))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
