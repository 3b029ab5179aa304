# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
name: drift_report
type: aggregate
short_description: One JSON report of which hosts hold their baseline, which drift and which failed
description:
  - At the end of a run, writes one JSON document from the results of the
    M(dravolin.client.baseline) tasks of every host, and shows one summary line.
  - 'The document is C({"hosts": {HOST: {"state", "changes", "absent_systems", "warnings",
    "errors"}}, "summary": {"holds", "drifts", "failed", "unreachable"}}); C(summary) counts the
    hosts in each state.'
  - A host C(holds) when none of its baseline tasks changed anything; it C(drifts) when one changed
    a record or the keepalive pair, or in check mode (C(--check)) would change one; it C(failed)
    when one of its baseline tasks failed (an unreadable store, a faulty document), or when another
    task failed and so took it out of the run before its baseline tasks reported; it is
    C(unreachable) when Ansible could not reach it.
  - A host with several baseline tasks (one per user, each with C(become_user)) takes the worst
    of their states (unreachable over failed over drifts over holds) and the changes of all of
    them, each change naming its task in C(task) and, for a task with a loop (a user per item),
    its item in C(item) as the run shows it (C(loop_control)'s C(label)). C(absent_systems) lists each system that a task
    skipped because no environment of its store lists it; C(warnings) holds the tasks' warnings and
    C(errors) each failed task's C(task) (and C(item)) and C(message).
  - A host that ran no baseline task, and was not unreachable, is not in the report.
  - Enable it with C(callbacks_enabled) in the C([defaults]) section of C(ansible.cfg), or with
    C(ANSIBLE_CALLBACKS_ENABLED=dravolin.client.drift_report).
requirements:
  - enabled in callbacks_enabled
options:
  path:
    description:
      - The file that the report is written to, replaced as a whole at the end of the run (a
        temporary file beside it, renamed over it), so that a reader never sees half a report.
      - Absent, no file is written and only the summary line is shown.
    type: path
    env:
      - name: DRAVOLIN_DRIFT_REPORT
    ini:
      - section: callback_drift_report
        key: path
"""

EXAMPLES = r"""
# ansible.cfg of the nightly drift check:
#   [defaults]
#   callbacks_enabled = dravolin.client.drift_report
#   [callback_drift_report]
#   path = /var/lib/velocan/drift.json
#
# or, for one run:
#   DRAVOLIN_DRIFT_REPORT=drift.json ANSIBLE_CALLBACKS_ENABLED=dravolin.client.drift_report \
#     ansible-playbook -i inventory fleet-baseline.yml --check
"""

import json
import os
import tempfile

from ansible.plugins.callback import CallbackBase

BASELINE_MODULE = "dravolin.client.baseline"

# A host's states from the best to the worst; a host with several baseline
# tasks takes the worst, so that one user's drift or failure is never hidden
# behind another user's store that holds.
STATES = ("holds", "drifts", "failed", "unreachable")


def worse(state, other):
    """The worse of two states."""
    return max(state, other, key=STATES.index)


def new_host():
    return dict(state="holds", changes=[], absent_systems=[], warnings=[], errors=[])


def outcome_state(outcome, failed):
    """The state that one result of a baseline task gives its host."""
    if failed or outcome.get("failed"):
        return "failed"
    return "drifts" if outcome.get("changed") else "holds"


def item_outcomes(result):
    """Each item's result of a task with a loop, or the task's own result."""
    items = result.get("results")
    if isinstance(items, list) and items and all(isinstance(i, dict) for i in items):
        return items
    return [result]


def item_label(outcome):
    """How the run shows a loop's item (its loop_control label), such as a user's name."""
    if "_ansible_item_label" in outcome:
        return outcome["_ansible_item_label"]
    return outcome.get(outcome.get("ansible_loop_var", "item"))


def failure_message(outcome):
    return outcome.get("msg") or outcome.get("reason") or "failed"


class CallbackModule(CallbackBase):
    """Writes the fleet's drift report at the end of a run."""

    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "dravolin.client.drift_report"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.hosts = {}

    def host(self, result):
        return self.hosts.setdefault(result._host.get_name(), new_host())

    @staticmethod
    def is_baseline(result):
        task = result._task
        action = getattr(task, "resolved_action", None) or task.action
        return action == BASELINE_MODULE

    def record_baseline(self, result, failed):
        host = self.host(result)
        for outcome in item_outcomes(result._result):
            if outcome.get("skipped"):
                continue
            # A change, or an error, names its task, and in a loop (a user
            # per item) its item too.
            task = dict(task=result._task.get_name())
            if outcome is not result._result:
                task["item"] = item_label(outcome)
            item_failed = failed and outcome is result._result or outcome.get("failed")
            host["state"] = worse(host["state"], outcome_state(outcome, item_failed))
            for change in outcome.get("changes") or []:
                host["changes"].append(dict(change, **task))
            for system in outcome.get("absent_systems") or []:
                if system not in host["absent_systems"]:
                    host["absent_systems"].append(system)
            for warning in outcome.get("warnings") or []:
                if warning not in host["warnings"]:
                    host["warnings"].append(warning)
            if item_failed:
                host["errors"].append(dict(task, message=failure_message(outcome)))

    def v2_runner_on_ok(self, result):
        if self.is_baseline(result):
            self.record_baseline(result, failed=False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if self.is_baseline(result):
            self.record_baseline(result, failed=True)
            return
        # Another task's failure takes the host out of the run before its
        # baseline tasks report: its drift is unknown, which is no "holds".
        name = result._host.get_name()
        if not ignore_errors and name not in self.hosts:
            host = self.host(result)
            host["state"] = "failed"
            host["errors"].append(dict(task=result._task.get_name(),
                                       message=failure_message(result._result)))

    def v2_runner_on_unreachable(self, result):
        host = self.host(result)
        host["state"] = worse(host["state"], "unreachable")
        host["errors"].append(dict(task=result._task.get_name(),
                                   message=failure_message(result._result)))

    def summary(self):
        counts = dict((state, 0) for state in STATES)
        for host in self.hosts.values():
            counts[host["state"]] += 1
        return counts

    def v2_playbook_on_stats(self, stats):
        summary = self.summary()
        path = self.get_option("path")
        line = "Drift report: %s" % ", ".join("%d %s" % (summary[s], s) for s in STATES)
        if path:
            try:
                self.write(path, dict(hosts=self.hosts, summary=summary))
            except (IOError, OSError) as e:
                self._display.error("the drift report %s cannot be written: %s" % (path, e))
                return
            line += " (%s)" % path
        self._display.display(line)

    @staticmethod
    def write(path, report):
        """Replaces the file at `path` with the report, whole."""
        folder = os.path.dirname(os.path.abspath(path))
        handle, temporary = tempfile.mkstemp(prefix=".drift-report-", dir=folder)
        try:
            with os.fdopen(handle, "w") as out:
                json.dump(report, out, indent=2, sort_keys=True)
                out.write("\n")
                out.flush()
                os.fsync(out.fileno())
            os.chmod(temporary, 0o644)
            os.rename(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
