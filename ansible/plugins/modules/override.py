#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: override
short_description: Sets, copies or removes the Velocan client's per-service performance overrides
description:
  - Makes the named services of the Velocan client hold the given performance settings as
    overrides at the global level or for one system of the active environment, copies one
    service's settings to others, or removes the overrides.
  - Runs C(dravolin) in its JSON format and never opens the override store itself. It reads
    first, and runs no writing command when every named service already holds what is asked.
  - A service holds what is asked when its override is in force at the task's level (the
    global level, or the system named) and its settings equal those asked for.
  - A setting that the tool's command line cannot express fails the task before anything runs.
  - A document of the tool that lists errors fails the task with the errors' messages.
  - The overrides live in the store of the user that runs the task; run it as that user
    (C(become_user)), not as root, or name the store.
version_added: "1.1.0"
author:
  - the dravolin authors
extends_documentation_fragment:
  - dravolin.client.common
options:
  services:
    description:
      - The services, by id (C(0) to C(18)) or by name (C(sqlhost)), or C([ALL]) for ids 1 to 18.
      - Names compare without regard to case. A service named twice counts once.
    type: list
    elements: str
    required: true
  system:
    description:
      - A system of the store's active environment. Absent, the task works on the global level.
    type: str
  state:
    description:
      - C(present) makes the services hold C(settings), or the settings of C(copy_from), as
        overrides at the task's level. With neither, each service's settings in force become its
        override at that level.
      - C(absent) removes the services' overrides at the task's level.
    type: str
    choices: [present, absent]
    default: present
  settings:
    description:
      - The settings to hold, by the keys of the tool's JSON documents. Keys not given keep the
        value in force; a key given as C(null) asks for the stack's default (C(max_send) for no
        maximum).
    type: dict
    suboptions:
      send_cache:
        description:
          - The client's send cache in bytes, 0 to 2147483647. Not below the send threshold (the
            service's own when only one of the two is given); equal is allowed.
        type: int
      send_threshold:
        description:
          - The send threshold in bytes, 0 to 2147483647.
        type: int
      max_send:
        description:
          - The largest single send in bytes, 0 to 2147483646; C(null) (or 2147483647) for no
            maximum.
        type: int
      nagle:
        description:
          - Nagle's algorithm on (C(true)) or off (C(false)).
        type: bool
      keepalive:
        description:
          - TCP keepalive on the service's connections.
        type: bool
      send_buffer:
        description:
          - The socket send buffer in bytes, 0 to 4294967294; C(null) for the stack's default.
        type: int
      receive_buffer:
        description:
          - The socket receive buffer in bytes, 0 to 4294967294; C(null) for the stack's default.
        type: int
      send_timeout_ms:
        description:
          - The send timeout in milliseconds. C(null) or C(0) is the stack's default (no timeout
            of the client's own), shown as C(null) afterwards.
          - Otherwise 1 to 1000 ms, or whole seconds (a multiple of 1000) up to 4294967000 ms,
            except 10001 to 11000 seconds, which the tool's command line reads as 1 to 1000 ms.
        type: int
      receive_timeout_ms:
        description:
          - The receive timeout in milliseconds, as C(send_timeout_ms).
        type: int
  copy_from:
    description:
      - A service, by id or name, whose settings in force at the task's level the services take.
    type: str
attributes:
  check_mode:
    description: Runs the tool's dry run (C(/WHATIF)); the store stays as it was.
    support: full
  diff_mode:
    description: The named services' levels and settings before and after.
    support: full
notes:
  - The timeouts are stored in milliseconds, and the tool's command line takes whole seconds or
    1 to 1000 ms, so a value such as C(1500) fails the task.
  - Changing only one of C(send_cache) and C(send_threshold) keeps each service's other value.
seealso:
  - module: dravolin.client.baseline
  - module: dravolin.client.info
  - module: dravolin.client.keepalive
"""

EXAMPLES = r"""
- name: A larger send cache for the database services, everywhere
  dravolin.client.override:
    services: [sqlhost, dbbridge]
    settings:
      send_cache: 16384
      send_threshold: 4096
      nagle: false

- name: Timeouts for one system of the active environment
  dravolin.client.override:
    services: [docstore]
    system: HOSTA
    settings:
      send_timeout_ms: 30000
      receive_timeout_ms: 500

- name: The printing service takes the settings of the file service
  dravolin.client.override:
    services: [spooler]
    copy_from: docstore

- name: No more overrides for HOSTA
  dravolin.client.override:
    services: [ALL]
    system: HOSTA
    state: absent

- name: A store of its own
  dravolin.client.override:
    services: ["4"]
    settings: {keepalive: true}
    store: /srv/velocan/store.db
"""

RETURN = r"""
services:
  description: The named services after the task (in check mode, as they would be), in the
    order named.
  returned: always
  type: list
  elements: dict
  sample:
    - id: 4
      name: sqlhost
      level: global
      settings: {send_cache: 16384, send_threshold: 4096, max_send: null, nagle: false,
                 keepalive: true, send_buffer: null, receive_buffer: null,
                 send_timeout_ms: null, receive_timeout_ms: null}
runs:
  description: The tool's command lines that the task ran to change the store (dry runs in
    check mode); empty when nothing needed changing.
  returned: always
  type: list
  elements: list
  sample: [["/SVC:4,5", "/SC:16384,4096", "/NGL:0"]]
"""

from ansible.module_utils.basic import AnsibleModule, _load_params

from ansible_collections.dravolin.client.plugins.module_utils.dravolin import (
    SETTING, SETTING_KEYS, SETTINGS, accepted_range, common_options, find_tool, run_tool,
    scope_switches, settings_spec)

INT_MAX = 2147483647
WORD = 4294967296
# A timeout value from 10001 to 11000 stands for 1 to 1000 ms.
MS_BASE = 10000

SETTINGS_SPEC = settings_spec()


class Refusal(Exception):
    """A request that the tool's command line cannot express."""


def as_integer(key, value):
    if isinstance(value, bool):
        raise Refusal("settings.%s must be a number, not %r" % (key, value))
    try:
        return int(str(value), 10)
    except ValueError:
        raise Refusal("settings.%s must be a whole number, not %r" % (key, value))


def timeout_switch_value(key, ms):
    """The value of /ST or /RT that stores `ms` milliseconds."""
    if ms == 0:
        return 0
    if ms % 1000 == 0 and ms // 1000 not in range(MS_BASE + 1, MS_BASE + 1001) \
            and ms <= SETTING[key]["highest"]:
        return ms // 1000
    if 1 <= ms <= 1000:
        return MS_BASE + ms
    raise Refusal("settings.%s = %d ms cannot be set: a timeout is whole seconds "
                  "(a multiple of 1000 ms, up to %d) or 1 to 1000 ms"
                  % (key, ms, SETTING[key]["highest"]))


def bounded(key, value):
    low, high = accepted_range(key)
    if not low <= value <= high:
        raise Refusal("settings.%s = %d is outside %d to %d" % (key, value, low, high))
    return value


def read_request(settings):
    """The request as the documents show settings, and the switch value of each key.

    Returns (wanted, switch_values): wanted[key] is the value the tool's
    document shows once the key is stored; switch_values[key] the number
    that its switch takes.
    """
    unknown = sorted(set(settings) - set(SETTING_KEYS))
    if unknown:
        raise Refusal("unknown settings: %s (known: %s)" % (", ".join(unknown), ", ".join(SETTING_KEYS)))
    wanted, values = {}, {}
    for key, value in settings.items():
        setting = SETTING[key]
        if setting["kind"] == "bool" and value is not None:
            wanted[key], values[key] = value, int(value)
        elif value is None and setting["nullable"]:
            wanted[key], values[key] = None, setting["null_value"]
        elif value is None:
            raise Refusal("settings.%s cannot be null" % key)
        elif setting["switch"] in ("ST", "RT"):
            ms = bounded(key, as_integer(key, value))
            wanted[key], values[key] = (ms or None), timeout_switch_value(key, ms)
        else:
            number = bounded(key, as_integer(key, value))
            # The documents show a largest send of 2147483647 as no maximum.
            wanted[key] = None if number == setting.get("also_null") else number
            # The command line reads a signed 32-bit number.
            values[key] = number - WORD if number > INT_MAX else number
    return wanted, values


def given_settings(module):
    """The settings that the task names, null ones included.

    Ansible gives every sub-option that the task leaves out as None, which
    is also how a task asks for the stack's default; the task's own
    arguments tell the two apart.
    """
    settings = module.params["settings"]
    if settings is None:
        return None
    raw = _load_params().get("settings")
    if not isinstance(raw, dict):
        return dict((key, value) for key, value in settings.items() if value is not None)
    return dict((key, value) for key, value in settings.items() if key in raw)


def value_switches(values, row):
    """The value switches that give `row` the request's values."""
    switches = []
    if "send_cache" in values or "send_threshold" in values:
        # /SC sets both: a key not asked for keeps the service's value.
        cache = values.get("send_cache", row["settings"]["send_cache"])
        threshold = values.get("send_threshold", row["settings"]["send_threshold"])
        if cache < threshold:
            raise Refusal("%s: a send cache of %d is below the send threshold of %d"
                          % (row["name"], cache, threshold))
        switches.append("/SC:%d,%d" % (cache, threshold))
    for setting in SETTINGS:
        if setting["switch"] != "SC" and setting["key"] in values:
            switches.append("/%s:%d" % (setting["switch"], values[setting["key"]]))
    return switches


def resolve(rows, word):
    """The row of a service given by id or name, as the tool resolves them."""
    for row in rows:
        if word == str(row["id"]) or word.lower() == row["name"].lower():
            return row
    raise Refusal("no such service: %s" % word)


def named_rows(rows, words):
    if len(words) == 1 and words[0].upper() == "ALL":
        return [row for row in rows if row["id"] != 0]
    chosen = []
    for word in words:
        row = resolve(rows, word)
        if row not in chosen:
            chosen.append(row)
    return chosen


def holds(row, level, wanted):
    if row["level"] != level:
        return False
    return all(row["settings"].get(key) == value for key, value in wanted.items())


def plan_runs(params, rows, targets, level):
    """The writing runs that make `targets` hold the request: [(switches, ids)]."""
    if params["state"] == "absent":
        ids = [row["id"] for row in targets if row["level"] == level]
        return [(["/RMV"], ids)] if ids else []
    if params["copy_from"] is not None:
        source = resolve(rows, params["copy_from"])
        ids = [row["id"] for row in targets if not holds(row, level, source["settings"])]
        return [(["/SETTO:%d" % source["id"]], ids)] if ids else []
    if not params["settings"]:
        # Each service's settings in force become its override at this level.
        return [(["/SETTO:%d" % row["id"]], [row["id"]]) for row in targets if row["level"] != level]
    wanted, values = read_request(params["settings"])
    runs = []
    for row in targets:
        if holds(row, level, wanted):
            continue
        switches = value_switches(values, row)
        for run in runs:
            if run[0] == switches:
                run[1].append(row["id"])
                break
        else:
            runs.append((switches, [row["id"]]))
    return runs


def wanted_of(params, rows):
    if params["state"] == "absent" or not params["settings"] and params["copy_from"] is None:
        return {}
    if params["copy_from"] is not None:
        return resolve(rows, params["copy_from"])["settings"]
    return read_request(params["settings"])[0]


def outcome_holds(params, row, level, wanted):
    if params["state"] == "absent":
        return row["level"] != level
    return holds(row, level, wanted)


def shown(row):
    return {"id": row["id"], "name": row["name"], "level": row["level"], "settings": row["settings"]}


def main():
    module = AnsibleModule(
        argument_spec=common_options(
            services=dict(type="list", elements="str", required=True),
            system=dict(type="str"),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            settings=dict(type="dict", options=SETTINGS_SPEC),
            copy_from=dict(type="str"),
        ),
        mutually_exclusive=[("settings", "copy_from")],
        supports_check_mode=True,
    )
    params = module.params
    params["settings"] = given_settings(module)
    if params["state"] == "absent" and (params["settings"] or params["copy_from"] is not None):
        module.fail_json(msg="settings and copy_from go with state=present")
    if params["system"] == "":
        module.fail_json(msg="system is empty: leave it out for the global level")
    if not params["services"]:
        module.fail_json(msg="services is empty")
    tool = find_tool(module)
    scope = scope_switches(params["system"])
    level = "system" if params["system"] is not None else "global"
    dry = ["/WHATIF"] if module.check_mode else []
    if params["settings"]:
        # A value that the command line cannot express fails before any run.
        try:
            read_request(params["settings"])
        except Refusal as refusal:
            module.fail_json(msg=str(refusal))

    # Any one service shows every row; a dry run never creates the store.
    before = run_tool(module, tool, ["/SVC:0"] + scope + ["/WHATIF"], params["store"])
    rows = before["services"]
    if rows is None:
        module.fail_json(msg="the tool shows no report of the store", document=before)
    try:
        targets = named_rows(rows, params["services"])
        wanted = wanted_of(params, rows)
        runs = plan_runs(params, rows, targets, level)
    except Refusal as refusal:
        module.fail_json(msg=str(refusal))

    after_rows = {row["id"]: row for row in targets}
    ran = []
    for switches, ids in runs:
        command = ["/SVC:" + ",".join(str(i) for i in ids)] + scope + switches + dry
        document = run_tool(module, tool, command, params["store"])
        ran.append(command)
        for row in document["services"]:
            if row["id"] in ids:
                after_rows[row["id"]] = row
    after = [after_rows[row["id"]] for row in targets]
    missed = [row["name"] for row in after if not outcome_holds(params, row, level, wanted)]
    if missed:
        module.fail_json(msg="after the run these services do not hold what is asked: %s"
                         % ", ".join(missed), runs=ran, services=[shown(r) for r in after])

    result = dict(changed=bool(ran), runs=ran, services=[shown(row) for row in after])
    if module._diff:
        result["diff"] = dict(
            before={row["name"]: {"level": row["level"], "settings": row["settings"]} for row in targets},
            after={row["name"]: {"level": row["level"], "settings": row["settings"]} for row in after})
    module.exit_json(**result)


if __name__ == "__main__":
    main()
