#!/usr/bin/env python3
"""The tool at a terminal, as an administrator meets it: a real pseudo-terminal
is its standard input, output and error.

    terminal_test.py TOOL

Each run gets a store of its own in a temporary folder."""

import os
import pty
import select
import sys
import tempfile
import time
import unittest

TOOL = os.path.abspath(sys.argv[1])
PROMPT = b"Proceed? (Y/N) "


def read_until(fd, wanted, seconds):
    """What the terminal shows until `wanted` appears; None if it does not
    within `seconds`, or the tool ends first."""
    seen = b""
    deadline = time.monotonic() + seconds
    while wanted not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the tool ended: the terminal is gone
            return None
        if not chunk:
            return None
        seen += chunk
    return seen


def read_to_end(fd):
    seen = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return seen
        if not chunk:
            return seen
        seen += chunk


class Terminal(unittest.TestCase):

    def test_the_clear_prompt_is_on_the_terminal_before_the_tool_waits_for_the_answer(self):
        for switches in (["/CLR"], ["/CLR", "/FO:JSON"]):
            with self.subTest(switches=switches):
                place = tempfile.TemporaryDirectory()
                self.addCleanup(place.cleanup)
                env = dict(os.environ, VELOCAN_STORE=os.path.join(place.name, "store.db"),
                           HOME=place.name, LC_ALL="C.UTF-8")
                env.pop("XDG_CONFIG_HOME", None)
                pid, fd = pty.fork()
                if pid == 0:
                    os.chdir(place.name)
                    os.execve(TOOL, [TOOL, *switches], env)
                try:
                    shown = read_until(fd, PROMPT, 30)
                    # Without it an administrator sees a tool that hangs.
                    self.assertIsNotNone(shown, "no prompt on the terminal while the tool waits")
                    os.write(fd, b"n\n")
                    read_to_end(fd)
                finally:
                    os.close(fd)
                    _, status = os.waitpid(pid, 0)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
                self.assertFalse(os.path.exists(os.path.join(place.name, "store.db-wal")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
