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


def find_tool(module):
    """The executable given, or dravolin on PATH."""
    executable = module.params.get("executable")
    if executable:
        return executable
    return module.get_bin_path("dravolin", required=True)


def run_tool(module, tool, switches, store=None):
    """Runs the tool with `switches` and /FO:JSON; returns its document.

    A run whose document lists errors fails the task with their messages,
    as does a run that gives no document at all.
    """
    args = [tool] + list(switches) + ["/FO:JSON"]
    environ = {"LC_ALL": TOOL_LOCALE}
    if store:
        environ["VELOCAN_STORE"] = store
    rc, out, err = module.run_command(args, environ_update=environ, check_rc=False)
    try:
        document = json.loads(out)
    except ValueError:
        document = None
    if not isinstance(document, dict) or document.get("tool") != "dravolin":
        module.fail_json(msg="%s gave no JSON document (exit code %d)%s"
                         % (tool, rc, ": " + err.strip() if err.strip() else ""),
                         rc=rc, stdout=out, stderr=err, cmd=args)
    errors = document.get("errors") or []
    if errors or rc != 0:
        messages = [e.get("message", e.get("id", "")) for e in errors]
        module.fail_json(msg="; ".join(messages) or "%s exited with %d" % (tool, rc),
                         errors=errors, rc=rc, stderr=err, cmd=args, document=document)
    return document


def scope_switches(system):
    """The /SYS switch of a system, none for the global level."""
    return ["/SYS:" + system] if system is not None else []
