#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: info
short_description: Reads the Velocan client's performance overrides, its baseline and the keepalive timing
description:
  - Returns dravolin's report of every service (its JSON document of C(/SVC:ALL)) at the global
    level or for one system, the store's overrides as a baseline document (C(/EXPORT)), and the
    machine's keepalive pair in force.
  - Every run is a dry run or a read of the tool, so the task changes nothing, and a store that
    does not exist yet is not created (it reads as empty).
  - The C(baseline) of a reference PC, written to a file with M(ansible.builtin.copy) or fetched
    with M(ansible.builtin.fetch), is the document that M(dravolin.client.baseline) brings other
    PCs to. It holds the overrides only; the keepalive pair belongs to the machine, not to the
    user's store.
  - The overrides are the user's who runs the task; read another user's with C(become_user).
version_added: "1.1.0"
author:
  - the dravolin authors
extends_documentation_fragment:
  - dravolin.client.common
options:
  system:
    description:
      - A system of the store's active environment. Absent, the report of the global level.
      - C(baseline) always holds every level.
    type: str
attributes:
  check_mode:
    description: Reads the same way in check mode.
    support: full
  diff_mode:
    description: Nothing changes, so there is no difference to show.
    support: none
seealso:
  - module: dravolin.client.baseline
  - module: dravolin.client.override
"""

EXAMPLES = r"""
- name: What the client uses
  dravolin.client.info:
  register: velocan

- name: The overrides in force for HOSTA
  dravolin.client.info:
    system: HOSTA
  register: hosta

- ansible.builtin.debug:
    msg: "{{ (velocan.report.services | selectattr('name', 'eq', 'sqlhost') | first).settings }}"

- name: The reference PC's baseline, kept beside the playbook
  ansible.builtin.copy:
    content: "{{ velocan.baseline | to_nice_json(indent=2) }}\n"
    dest: "{{ playbook_dir }}/baseline.json"
    mode: "0644"
  delegate_to: localhost
"""

RETURN = r"""
report:
  description: The tool's document of C(/SVC:ALL) (a dry run, so C(dry_run) is true); its
    C(services) are the 19 rows in id order, each with C(id), C(name), C(level) and C(settings).
  returned: always
  type: dict
baseline:
  description: The store's overrides as a baseline document (C(dravolin /EXPORT)), every level
    and every system that an environment lists, services by name, with all nine settings.
    Records that the export leaves out (an unknown service id, a system no environment lists)
    are named in the task's warnings.
  returned: always
  type: dict
  sample: {baseline: 1, overrides: {global: {sqlhost: {send_cache: 16384}}, systems: {}}}
keepalive:
  description: The machine's keepalive pair in force.
  returned: always
  type: dict
  sample: {frequency_s: 75, start_s: 7200}
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.dravolin.client.plugins.module_utils.dravolin import (
    common_options, find_tool, keepalive_pair, run_tool, scope_switches)


def main():
    module = AnsibleModule(
        argument_spec=common_options(system=dict(type="str")),
        supports_check_mode=True,
    )
    params = module.params
    if params["system"] == "":
        module.fail_json(msg="system is empty: leave it out for the global level")
    tool = find_tool(module)
    report = run_tool(module, tool, ["/SVC:ALL"] + scope_switches(params["system"]) + ["/WHATIF"],
                      params["store"])
    export = run_tool(module, tool, ["/EXPORT"], params["store"], relay_warnings=True)
    look = run_tool(module, tool, ["/MKA", "/WHATIF"])
    module.exit_json(changed=False, report=report, baseline=export.get("baseline"),
                     keepalive=keepalive_pair(look.get("before")))


if __name__ == "__main__":
    main()
