# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)
"""Runs dravolin in its JSON format and reads its documents.

The modules never open the override store or the keepalive values
themselves: every read and every write is a run of the tool, so the tool's
own locking, validation and store formats stay the only ones.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# Texts from the store reach the document converted from the run's
# character set; UTF-8 passes system names through as Ansible holds them.
TOOL_LOCALE = "C.UTF-8"

# The options that every module of the collection takes, so that
# module_defaults of group/dravolin.client.all can give them once.
COMMON_OPTIONS = dict(
    store=dict(type="path"),
    executable=dict(type="path"),
)

# A service's settings, in the order of a settings object in the tool's
# documents, which is also the order of their switches on the command line
# after /SC and of the keys an unknown one is told: the key in the
# documents, the option's type, whether the documents may hold null for it,
# the switch that sets it, the values it takes, and the switch's value that
# stores null. The command line reads numbers as signed 32-bit ones, so
# /SC's cache and threshold stop at 2147483647; a buffer above that goes to
# /WSS or /WSR as the negative number with the same bits. A timeout reaches
# /ST or /RT in seconds, multiplied into a 32-bit word of milliseconds, so
# it stops at 4294967000 ms. `also_null` is a number that the collection
# takes for null, as the documents show it: a largest send of 2147483647, a
# timeout of 0.
SETTINGS = (
    dict(key="send_cache", kind="int", nullable=False, switch="SC", lowest=0,
         highest=2147483647),
    dict(key="send_threshold", kind="int", nullable=False, switch="SC", lowest=0,
         highest=2147483647),
    dict(key="max_send", kind="int", nullable=True, switch="SMX", lowest=0, highest=2147483646,
         null_value=2147483647, also_null=2147483647),
    dict(key="nagle", kind="bool", nullable=False, switch="NGL", lowest=0, highest=1),
    dict(key="keepalive", kind="bool", nullable=False, switch="KA", lowest=0, highest=1),
    dict(key="send_buffer", kind="int", nullable=True, switch="WSS", lowest=0,
         highest=4294967294, null_value=-1),
    dict(key="receive_buffer", kind="int", nullable=True, switch="WSR", lowest=0,
         highest=4294967294, null_value=-1),
    dict(key="send_timeout_ms", kind="int", nullable=True, switch="ST", lowest=1,
         highest=4294967000, null_value=0, also_null=0),
    dict(key="receive_timeout_ms", kind="int", nullable=True, switch="RT", lowest=1,
         highest=4294967000, null_value=0, also_null=0),
)
SETTING = dict((setting["key"], setting) for setting in SETTINGS)
SETTING_KEYS = tuple(setting["key"] for setting in SETTINGS)


def settings_spec():
    """The sub-options of a module option that holds settings by their keys."""
    return dict((setting["key"], dict(type=setting["kind"])) for setting in SETTINGS)


def accepted_range(key):
    """The numbers a setting takes, the one that stands for null included."""
    setting = SETTING[key]
    bounds = [setting["lowest"], setting["highest"]]
    if "also_null" in setting:
        bounds.append(setting["also_null"])
    return min(bounds), max(bounds)


# How the tool's lines on standard error begin when they warn.
WARNING_MARK = "*WARNING* "

# A dry run that finds changes to make exits 2, as diff does.
DRIFT = 2


def common_options(**options):
    """A module's options as Ansible takes them: its own and the shared ones."""
    merged = dict(COMMON_OPTIONS)
    merged.update(options)
    return merged


def find_tool(module):
    """The executable given, or dravolin on PATH."""
    executable = module.params.get("executable")
    if executable:
        return executable
    return module.get_bin_path("dravolin", required=True)


def describe(error):
    """An error's message, with the place, system or service it is about.

    Some of the tool's texts are the client's own and name nothing (a
    system that does not exist); the document carries the name beside them.
    """
    message = error.get("message") or error.get("id", "")
    for key, label in (("place", "at %s"), ("system", "system %s"), ("name", "service %s")):
        value = error.get(key)
        if value is not None and str(value) not in message:
            message = "%s: %s" % (label % value, message)
    return message


def run_tool(module, tool, switches, store=None, accept=(0,), data=None, relay_warnings=False):
    """Runs the tool with `switches` and /FO:JSON; returns its document.

    A run whose document lists errors fails the task with their messages,
    as does a run that gives no document at all or exits with a code that
    is not in `accept`. `data` goes to the tool's standard input. With
    `relay_warnings`, the tool's warning lines on standard error become the
    task's warnings, for the runs whose document does not carry them.
    """
    args = [tool] + list(switches) + ["/FO:JSON"]
    environ = {"LC_ALL": TOOL_LOCALE}
    if store:
        environ["VELOCAN_STORE"] = store
    rc, out, err = module.run_command(args, environ_update=environ, check_rc=False, data=data,
                                      binary_data=data is not None)
    try:
        document = json.loads(out)
    except ValueError:
        document = None
    if not isinstance(document, dict) or document.get("tool") != "dravolin":
        module.fail_json(msg="%s gave no JSON document (exit code %d)%s"
                         % (tool, rc, ": " + err.strip() if err.strip() else ""),
                         rc=rc, stdout=out, stderr=err, cmd=args)
    errors = document.get("errors") or []
    if errors or rc not in accept:
        messages = [describe(e) for e in errors]
        # A baseline's fault is at a place in the document, for the task's
        # result as well as its message.
        places = [e["place"] for e in errors if e.get("place") is not None]
        module.fail_json(msg="; ".join(messages) or "%s exited with %d" % (tool, rc),
                         errors=errors, rc=rc, stderr=err, cmd=args, document=document,
                         place=places[0] if places else None)
    if relay_warnings:
        for line in err.splitlines():
            if line.startswith(WARNING_MARK):
                module.warn(line[len(WARNING_MARK):])
    return document


def scope_switches(system):
    """The /SYS switch of a system, none for the global level."""
    return ["/SYS:" + system] if system is not None else []


def keepalive_pair(values):
    """A {frequency_s, start_s} pair of a document, or None."""
    if not isinstance(values, dict):
        return None
    return {"frequency_s": values.get("frequency_s"), "start_s": values.get("start_s")}


def boot_warnings(module, keepalive):
    """Each later sysctl file that wins at boot, as an Ansible warning."""
    for warning in (keepalive or {}).get("warnings") or []:
        module.warn("%s sets %s: at boot its value wins over the one dravolin keeps"
                    % (warning.get("file"), warning.get("key")))
