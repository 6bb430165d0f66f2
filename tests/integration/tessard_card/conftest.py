"""Helpers of the card tests on top of the shared harness: rigs, polls, rules and events."""
import os
import platform
import signal

import pytest

import cardsim
import tessard_harness
from tessard_harness import Rig, wait_for

SIG_POLL = 42
AT_PORT = "ttyUSB2"   # the card's "pcui" port with the simulator's base 0
IMEI = cardsim.IMEI
DSN = cardsim.DSN


@pytest.fixture(autouse=True)
def need_daemon():
    path = os.path.join(tessard_harness.bin_dir(), "tessard")
    if not os.access(path, os.X_OK):
        pytest.skip("no tessard built in %s" % tessard_harness.bin_dir())


def answer(rig, cmd, *lines):
    """The card answers `cmd` with `lines` (the final result included)."""
    assert rig.card("rule %s = %s" % (cmd, "\\n".join(lines))).startswith("ok")


def commands(rig):
    return rig.card.commands(AT_PORT)


# pselect6, the call the daemon waits in between two turns and nowhere else.
PSELECT6 = {"x86_64": 270, "aarch64": 72}[platform.machine()]


def waiting_between_turns(rig):
    """True while the daemon sits in its wait between two turns: a poll it
    was in has ended, its last answer read and its effects applied."""
    try:
        with open("/proc/%d/syscall" % rig.daemon_pid) as f:
            return f.read().split()[0] == str(PSELECT6)
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def background_commands(rig):
    """The daemon's shell commands still running in the background (state
    file writes): they end up as children of this process, the subreaper."""
    mark = ("GATEWAY_ROOT=%s" % rig.root).encode()
    running = []
    for pid, state in tessard_harness.children_of(os.getpid()):
        if pid == rig.daemon_pid or state == "Z":
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    running.append(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue
    return running


def poll(rig, last):
    """Asks for a status poll with signal 42 and waits until it has ended:
    `last` sent, the daemon back in its wait between turns and the state
    files it wrote in place.  The commands it sent."""
    start = len(commands(rig))
    rig.signal(SIG_POLL)
    wait_for(lambda: last in commands(rig)[start:], 10, "the poll to send %s" % last)
    wait_for(lambda: waiting_between_turns(rig), 10, "the poll to end")
    wait_for(lambda: not background_commands(rig), 10, "the poll's state file writes")
    return commands(rig)[start:]


def wakeups(rig):
    return (rig.read("/var/bhal_monitor_wakeups") or "").count("wakeup")


def sim_info(kind, board):
    return "CardKind=0x%02X\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=%s\n" % (kind, board)


def set_up(rig, kind, *card_args):
    """Starts the card and the daemon, and waits for the card set-up to end."""
    rig.start_card(kind, *card_args)
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)


def _rigs():
    """Makes rigs on demand and closes them all afterwards."""
    made = []

    def make():
        made.append(Rig())
        return made[-1]

    yield make
    for rig in made:
        rig.close()


@pytest.fixture
def rig_factory():
    """Rigs of one test, closed after it."""
    yield from _rigs()


@pytest.fixture(scope="module")
def module_rigs():
    """Rigs shared by the tests of a module."""
    yield from _rigs()
