#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: baseline
short_description: Brings the Velocan client's overrides, and the keepalive pair, to a baseline document
description:
  - Applies a fleet's baseline document with C(dravolin /APPLY); the store's overrides become
    exactly those of the document's C(overrides) (every other override is removed), and the
    machine's keepalive pair becomes the document's C(keepalive) when it names one.
  - The tool checks the document whole before it writes anything; a document with a fault fails
    the task with the tool's message and the fault's place in the document (C(place), such as
    C(overrides.global.sqlhost.send_threshold)), and nothing changes.
  - Changed when the apply changes a record or the keepalive pair; a second run of the same
    document writes nothing and reports no change.
  - A system that the document names and that no environment of the host's store lists is
    skipped, returned in C(absent_systems) and named in a warning of the task; it is no error,
    since one baseline serves PCs of different environments.
  - The overrides live in the store of the user that runs the task (C(become_user) that user);
    the keepalive pair is the machine's and needs root. Keep them in two documents, one applied
    as each user and one with C(keepalive) only, applied as root.
  - Runs C(dravolin) in its JSON format and never opens the store itself.
author:
  - the dravolin authors
extends_documentation_fragment:
  - dravolin.client.common
options:
  src:
    description:
      - A baseline document on the managed host (UTF-8 JSON), such as one copied there with
        M(ansible.builtin.copy). A file that cannot be read fails the task, naming its path.
      - A copy goes stale when the document changes and the copy task does not run for real
        first (in check mode it copies nothing); C(content) does not.
      - Exactly one of C(src) and C(content) is given.
    type: path
  content:
    description:
      - The baseline document itself, as a dictionary (C(baseline), C(overrides),
        C(keepalive)); it reaches the tool on its standard input.
      - "Ansible's templating gives strings: where the document wants an integer (C(baseline), a
        setting such as C(send_cache), C(keepalive)'s C(frequency_s) and C(start_s)) a string
        that renders one (C(\"16384\"), C(\"{{ cache }}\")) is taken as that integer, and where
        it wants a boolean (C(nagle), C(keepalive) of a service) a string that renders one
        (C(true), C(False), C(yes), C(off), C(1), C(0)) as that boolean, as typed module options
        take them. Any other string reaches the tool as it is, which fails the task at its
        place."
      - To keep the document on the controller, under version control, give it as
        C(\"{{ lookup('file', 'baselines/overrides.json') | from_json }}\"); check mode then checks
        the document as it is now, where a copy on the host is what the last real run left.
    type: dict
attributes:
  check_mode:
    description: Runs the tool's check (C(/APPLY /WHATIF)); it shows every change and writes
      nothing.
    support: full
  diff_mode:
    description: The settings before and after of each record that changes, by level and
      service, and the keepalive pair.
    support: full
notes:
  - A document of C(overrides) only needs no root; one with C(keepalive) does.
seealso:
  - module: dravolin.client.info
  - module: dravolin.client.keepalive
"""

EXAMPLES = r"""
- name: The fleet's overrides, in each user's store
  become: true
  become_user: "{{ velocan_user }}"
  dravolin.client.baseline:
    src: /etc/velocan/overrides.json

- name: The fleet's keepalive pair, the machine's
  become: true
  dravolin.client.baseline:
    content:
      baseline: 1
      keepalive: {frequency_s: 5, start_s: 600}

- name: Would a PC drift from the document? (nothing is written)
  dravolin.client.baseline:
    src: /etc/velocan/overrides.json
  check_mode: true
  register: drift
"""

RETURN = r"""
changes:
  description: The records that the apply changed (in check mode, would change), global level
    first, then systems by name, services by id; each with C(level), C(system) (null at the
    global level), C(service) (C(id), C(name)), C(change) (C(added), C(changed) or
    C(removed)), and the settings C(before) and C(after) (null where there is no record).
  returned: always
  type: list
  elements: dict
absent_systems:
  description: The systems of the document that no environment of the store lists, skipped.
  returned: always
  type: list
  elements: str
keepalive:
  description: The tool's keepalive document of the apply (C(request), C(before), C(after),
    C(persisted), C(changed), C(warnings)); null when the document names no keepalive pair.
  returned: always
  type: dict
restart_required:
  description: Whether a value changed that the system reads only at boot (Windows' TCP/IP
    parameters).
  returned: always
  type: bool
"""

import json
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.parsing.convert_bool import BOOLEANS_FALSE, BOOLEANS_TRUE

from ansible_collections.dravolin.client.plugins.module_utils.dravolin import (
    DRIFT, SETTINGS, boot_warnings, common_options, find_tool, keepalive_pair, run_tool)


# The document's settings by the type it wants, so that a templated string
# ("{{ cache }}" renders "16384") reaches the tool as the value it renders.
INTEGER_SETTINGS = tuple(setting["key"] for setting in SETTINGS if setting["kind"] == "int")
BOOLEAN_SETTINGS = tuple(setting["key"] for setting in SETTINGS if setting["kind"] == "bool")
KEEPALIVE_KEYS = ("frequency_s", "start_s")

# A whole number as a typed option takes it: digits with an optional sign,
# spaces around them; no fraction, no exponent, since the document refuses
# those as a wrong type.
INTEGER_TEXT = re.compile(r"^\s*[+-]?[0-9]+\s*$")


def as_integer(value):
    """A string that renders an integer, as that integer; anything else as it is."""
    if isinstance(value, str) and INTEGER_TEXT.match(value):
        return int(value)
    return value


def as_boolean(value):
    """A string that renders a boolean, as that boolean; anything else as it is."""
    if isinstance(value, str):
        word = value.strip().lower()
        if word in BOOLEANS_TRUE:
            return True
        if word in BOOLEANS_FALSE:
            return False
    return value


def typed_entry(entry):
    """A service's entry with its settings' strings as the values they render."""
    if not isinstance(entry, dict):
        return entry
    typed = dict(entry)
    for key in INTEGER_SETTINGS:
        if key in typed:
            typed[key] = as_integer(typed[key])
    for key in BOOLEAN_SETTINGS:
        if key in typed:
            typed[key] = as_boolean(typed[key])
    return typed


def typed_level(services):
    if not isinstance(services, dict):
        return services
    return dict((name, typed_entry(entry)) for name, entry in services.items())


def typed_document(document):
    """The document with each string where it wants a number or a boolean read as one.

    Only the places that want an integer or a boolean are read; a string the
    reading does not take stays, and the tool refuses it at its place.
    """
    typed = dict(document)
    if "baseline" in typed:
        typed["baseline"] = as_integer(typed["baseline"])
    overrides = typed.get("overrides")
    if isinstance(overrides, dict):
        overrides = dict(overrides)
        if "global" in overrides:
            overrides["global"] = typed_level(overrides["global"])
        systems = overrides.get("systems")
        if isinstance(systems, dict):
            overrides["systems"] = dict((name, typed_level(services))
                                        for name, services in systems.items())
        typed["overrides"] = overrides
    keepalive = typed.get("keepalive")
    if isinstance(keepalive, dict):
        typed["keepalive"] = dict((key, as_integer(value) if key in KEEPALIVE_KEYS else value)
                                  for key, value in keepalive.items())
    return typed


def level_of(change):
    """Where a change lies in a baseline document: ("global",) or ("systems", name)."""
    if change.get("level") == "global" or change.get("system") is None:
        return ("global",)
    return ("systems", change["system"])


def side(changes, keepalive, key):
    """One side of the diff, shaped as the document's overrides are."""
    shown = {}
    for change in changes:
        settings = change.get(key)
        if settings is None:
            continue
        place = shown
        for part in level_of(change):
            place = place.setdefault(part, {})
        service = change.get("service") or {}
        place[service.get("name") or str(service.get("id"))] = settings
    if keepalive and keepalive.get("changed"):
        shown["keepalive"] = dict(in_force=keepalive_pair(keepalive.get(key)),
                                  persisted=persisted_side(keepalive, key))
    return shown


def persisted_side(keepalive, key):
    """The pair that the next boot applies, before or after the apply."""
    if key == "before":
        return keepalive_pair(keepalive.get("persisted"))
    if keepalive.get("request") == "defaults":
        return None
    return keepalive_pair(keepalive.get("after"))


def main():
    module = AnsibleModule(
        argument_spec=common_options(
            src=dict(type="path"),
            content=dict(type="dict"),
        ),
        mutually_exclusive=[("src", "content")],
        required_one_of=[("src", "content")],
        supports_check_mode=True,
    )
    params = module.params
    tool = find_tool(module)
    if params["content"] is not None:
        switches, data = ["/APPLY:-"], json.dumps(typed_document(params["content"]))
    else:
        switches, data = ["/APPLY:" + params["src"]], None
    dry = ["/WHATIF"] if module.check_mode else []
    document = run_tool(module, tool, switches + dry, params["store"],
                        accept=(0, DRIFT) if module.check_mode else (0,), data=data)

    changes = document.get("changes") or []
    keepalive = document.get("keepalive")
    boot_warnings(module, keepalive)
    absent_systems = document.get("absent_systems") or []
    for system in absent_systems:
        module.warn("no environment of the store lists system %s: the baseline's overrides for it "
                    "are skipped" % system)
    result = dict(changed=bool(document.get("changed")), changes=changes,
                  absent_systems=absent_systems, keepalive=keepalive,
                  restart_required=bool(document.get("restart_required")))
    if module._diff:
        result["diff"] = dict(before=side(changes, keepalive, "before"),
                              after=side(changes, keepalive, "after"))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
