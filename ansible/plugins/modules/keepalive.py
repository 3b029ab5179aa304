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
  - Holds what is asked only when both the values in force and the pair that the next boot
    applies (the file) are those asked for; a file that is missing or says another pair is a
    change. With C(state=default) that is the platform's default pair (Linux 75 and 7200
    seconds, Windows 1 and 7200 seconds) in force and a file that sets neither key.
  - Asks the tool's dry run first (C(dravolin /MKA:f,s /WHATIF)), and runs no writing command
    when it finds nothing to change.
  - A later sysctl configuration file that sets either key (sysctl.d(5)'s order,
    C(/etc/sysctl.conf) last) wins at boot whatever this task does; each one is returned as a
    warning of the task.
  - The pair is the machine's, not a user's. Writing it needs root (C(become), an administrator
    on Windows); a run without that right fails the task with the tool's message.
version_added: "1.1.0"
author:
  - the dravolin authors
extends_documentation_fragment:
  - dravolin.client.common
options:
  frequency:
    description:
      - Seconds between keepalive probes, 1 to 4294967. Required with C(state=present).
    type: int
  start:
    description:
      - Seconds a connection is idle before the first probe, 1 to 4294967. Required with
        C(state=present).
    type: int
  state:
    description:
      - C(present) sets C(frequency) and C(start); C(default) removes them, so that the
        platform's defaults apply again, and takes neither.
    type: str
    choices: [present, default]
    default: present
attributes:
  check_mode:
    description: Runs the tool's dry run (C(/WHATIF)); nothing is written.
    support: full
  diff_mode:
    description: The pair in force and the persisted pair, before and after.
    support: full
notes:
  - The tool reads C(VELOCAN_SYSROOT) from the task's environment, which tests use for a
    stand-in of the machine's values.
seealso:
  - module: dravolin.client.baseline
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
persisted:
  description: The pair that the next boot applies, as the file held it before the task, with
    null for a key that the file lacks; null when there is no file.
  returned: always
  type: dict
  sample: {frequency_s: 9, start_s: 900}
boot_warnings:
  description: The later sysctl files that set a keepalive key and so win at boot, each with
    its C(file) and C(key); each is also a warning of the task.
  returned: always
  type: list
  elements: dict
  sample: [{file: /etc/sysctl.d/99-zz-local.conf, key: net.ipv4.tcp_keepalive_time}]
runs:
  description: The tool's command lines that the task ran to change the values (dry runs in check
    mode); empty when nothing needed changing.
  returned: always
  type: list
  elements: list
  sample: [["/MKA:5,600"]]
"""

from ansible.module_utils.basic import AnsibleModule

from ansible_collections.dravolin.client.plugins.module_utils.dravolin import (
    boot_warnings, common_options, find_tool, keepalive_pair, run_tool)

# The tool keeps each value in milliseconds in an unsigned 32-bit word.
MAX_SECONDS = 4294967


def request(module):
    """The /MKA switches of the task's request."""
    params = module.params
    if params["state"] == "default":
        given = [key for key in ("frequency", "start") if params[key] is not None]
        if given:
            module.fail_json(msg="%s %s with state=present: state=default puts the platform's "
                             "pair back" % (" and ".join(given), "go" if len(given) > 1 else "goes"))
        return ["/MKA", "/DFLT"]
    for key in ("frequency", "start"):
        if not 1 <= params[key] <= MAX_SECONDS:
            module.fail_json(msg="%s = %d is outside 1 to %d seconds" % (key, params[key], MAX_SECONDS))
    return ["/MKA:%d,%d" % (params["frequency"], params["start"])]


def persisted_after(document, command):
    """The pair that the file holds once the run is done."""
    if "/DFLT" in command:
        return None
    return keepalive_pair(document.get("after"))


def main():
    module = AnsibleModule(
        argument_spec=common_options(
            frequency=dict(type="int"),
            start=dict(type="int"),
            state=dict(type="str", choices=["present", "default"], default="present"),
        ),
        required_if=[("state", "present", ("frequency", "start"))],
        supports_check_mode=True,
    )
    command = request(module)
    tool = find_tool(module)

    # The tool's dry run compares the values in force and the file with the
    # request, so the two can never disagree on what a change is.
    look = run_tool(module, tool, command + ["/WHATIF"])
    document, ran = look, []
    if look.get("changed"):
        command += ["/WHATIF"] if module.check_mode else []
        document = run_tool(module, tool, command)
        ran = [command]
    boot_warnings(module, document)

    before = keepalive_pair(look.get("before"))
    after = keepalive_pair(document.get("after"))
    persisted = keepalive_pair(look.get("persisted"))
    result = dict(changed=bool(ran), before=before, after=after, persisted=persisted,
                  boot_warnings=document.get("warnings") or [], runs=ran)
    if module._diff:
        result["diff"] = dict(
            before=dict(in_force=before, persisted=persisted),
            after=dict(in_force=after, persisted=persisted_after(document, command) if ran else persisted))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
