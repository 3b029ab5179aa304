#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: keepalive
short_description: Sets the machine's TCP keepalive timing through dravolin
description:
  - Sets the interval between TCP keepalive probes and the idle time before the first one, for
    the whole machine, or puts the platform's defaults back.
  - On Linux these are the kernel's C(net.ipv4.tcp_keepalive_intvl) and
    C(net.ipv4.tcp_keepalive_time), kept across boots in
    C(/etc/sysctl.d/60-velocan-keepalive.conf); on Windows the TCP/IP parameters in the registry.
  - Looks first (C(dravolin /MKA /WHATIF)), and runs no writing command when the values in
    force are already those asked for. With C(state=default) that is the platform's default
    pair (Linux 75 and 7200 seconds, Windows 1 and 7200 seconds).
  - Writing the values needs root (an administrator on Windows); a run without that right fails
    the task with the tool's message.
version_added: "1.1.0"
author:
  - the dravolin authors
options:
  frequency:
    description:
      - Seconds between keepalive probes, 1 to 2147483. Required with C(state=present).
    type: int
  start:
    description:
      - Seconds a connection is idle before the first probe, 1 to 2147483. Required with
        C(state=present).
    type: int
  state:
    description:
      - C(present) sets C(frequency) and C(start); C(default) removes them, so that the
        platform's defaults apply again.
    type: str
    choices: [present, default]
    default: present
  executable:
    description:
      - The dravolin executable. Absent, C(dravolin) on C(PATH).
    type: path
attributes:
  check_mode:
    description: Runs the tool's dry run (C(/WHATIF)); nothing is written.
    support: full
  diff_mode:
    description: The pair in force before and after.
    support: full
notes:
  - The tool reads C(VELOCAN_SYSROOT) from the task's environment, which tests use for a
    stand-in of the machine's values.
seealso:
  - module: dravolin.client.override
"""

EXAMPLES = r"""
- name: Probe idle connections after ten minutes, every five seconds
  become: true
  dravolin.client.keepalive:
    frequency: 5
    start: 600

- name: The platform's defaults again
  become: true
  dravolin.client.keepalive:
    state: default
"""

RETURN = r"""
before:
  description: The pair in force before the task.
  returned: always
  type: dict
  sample: {frequency_s: 75, start_s: 7200}
after:
  description: The pair in force after the task (in check mode, as it would be).
  returned: always
  type: dict
  sample: {frequency_s: 5, start_s: 600}
runs:
  description: The tool's command lines that the task ran to change the values (dry runs in check
    mode); empty when nothing needed changing.
  returned: always
  type: list
  elements: list
  sample: [["/MKA:5,600"]]
"""

import platform

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.dravolin.client.plugins.module_utils.dravolin import find_tool, run_tool

# What each platform's stack uses when no value is set.
PLATFORM_DEFAULTS = {
    "Windows": {"frequency_s": 1, "start_s": 7200},
    "Linux": {"frequency_s": 75, "start_s": 7200},
}
# The tool keeps each value in milliseconds in a signed 32-bit word.
MAX_SECONDS = 2147483


def pair(document, key):
    values = document.get(key) or {}
    return {"frequency_s": values.get("frequency_s"), "start_s": values.get("start_s")}


def main():
    module = AnsibleModule(
        argument_spec=dict(
            frequency=dict(type="int"),
            start=dict(type="int"),
            state=dict(type="str", choices=["present", "default"], default="present"),
            executable=dict(type="path"),
        ),
        required_if=[("state", "present", ("frequency", "start"))],
        supports_check_mode=True,
    )
    params = module.params
    if params["state"] == "present":
        for key in ("frequency", "start"):
            if not 1 <= params[key] <= MAX_SECONDS:
                module.fail_json(msg="%s = %d is outside 1 to %d seconds" % (key, params[key], MAX_SECONDS))
        wanted = {"frequency_s": params["frequency"], "start_s": params["start"]}
        command = ["/MKA:%d,%d" % (params["frequency"], params["start"])]
    else:
        system = platform.system()
        if system not in PLATFORM_DEFAULTS:
            module.fail_json(msg="no default keepalive pair is known for %s" % system)
        wanted = PLATFORM_DEFAULTS[system]
        command = ["/MKA", "/DFLT"]
    tool = find_tool(module)

    before = pair(run_tool(module, tool, ["/MKA", "/WHATIF"]), "before")
    after, ran = before, []
    if before != wanted:
        command += ["/WHATIF"] if module.check_mode else []
        after = pair(run_tool(module, tool, command), "after")
        ran = [command]
        if after != wanted:
            module.fail_json(msg="after the run the values in force are %d and %d seconds, not %d and %d"
                             % (after["frequency_s"], after["start_s"], wanted["frequency_s"],
                                wanted["start_s"]), before=before, after=after)

    result = dict(changed=bool(ran), before=before, after=after, runs=ran)
    if module._diff:
        result["diff"] = dict(before=before, after=after)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
