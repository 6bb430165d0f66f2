"""Fixtures of the tessard core tests: the harness rig and a card that is up."""
import os
import re

import pytest

import msgqueue
from tessard_harness import qelmar_up, tessard_rig  # noqa: F401  (the fixtures)


def log_line(func, text):
    """A pattern for one line of the daemon: "[%16s: %4d]:" with `func` and a
    source line, then `text` (a pattern itself)."""
    return r"\[%16s: [ \d]{3}\d\]:" % re.escape(func) + text


@pytest.fixture
def up(qelmar_up):
    return qelmar_up


@pytest.fixture
def odd_root_rig(tessard_rig):
    """The rig with its gateway root moved one level down, to a directory whose
    name holds a blank, a quote and shell characters."""
    rig = tessard_rig
    outer = rig.root
    inner = os.path.join(outer, "gw root's $(touch pwned); x")
    for d in ("bin", "var", "var/run", "tmp", "proc", "dev"):
        os.makedirs(os.path.join(inner, d))
    rig.root = inner
    rig.env["GATEWAY_ROOT"] = inner
    rig.client = msgqueue.Client(inner)
    rig.out_path = os.path.join(inner, "tessard.out")
    yield rig
    rig.root = outer  # the rig's own clean-up removes the whole tree
