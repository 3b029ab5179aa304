# -*- coding: utf-8 -*-
# Copyright (c) 2026 the dravolin authors
# MIT License (see LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    """The options that every module of dravolin.client takes."""

    DOCUMENTATION = r"""
options:
  store:
    description:
      - The override store, as C(VELOCAN_STORE) names it (on Linux the SQLite file). Absent, the
        tool's own choice for the user that runs the task (C(~/.config/velocan/store.db)).
      - The store belongs to a user; run the task as that user (C(become_user)).
      - M(dravolin.client.keepalive) takes it too, so that C(module_defaults) for
        C(group/dravolin.client.all) can name it once, and does not use it.
    type: path
  executable:
    description:
      - The dravolin executable. Absent, C(dravolin) on C(PATH).
    type: path
requirements:
  - dravolin of the collection's version or later on the managed host, which must be Linux (the
    modules are Python)
"""
