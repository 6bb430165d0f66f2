"""Fixtures of the report tests: a card that is up, a stand-in SMS program that counts its signals, event helpers."""
import os
import signal
import subprocess
import sys

import pytest

import tessard_harness
from tessard_harness import Rig, tessard_rig, wait_for  # noqa: F401  (the fixture)

SMS_SIGNAL = 48
# Under qemu-user (tools/mips_integration.sh) a target real-time signal
# 32 + k reaches a host process as SIGRTMIN + k.
if os.environ.get("GW_TARGET_SIGNALS") == "qemu":
    SMS_SIGNAL = SMS_SIGNAL - 32 + signal.SIGRTMIN
# The daemon's byte order inside messages (big-endian under qemu-mips).
INT_ORDER = ">" if os.environ.get("GW_TARGET_BYTE_ORDER") == "big" else "="
# Event types that come from card reports; the status poll's type 8 and the
# card-state type 1026 come on their own.
REPORT_EVENTS = {2, 3, 4, 5, 6, 7, 9, 10, 11, 12}

TEXTOR = r"""
import os, signal, sys
count_path, pid_path = sys.argv[1], sys.argv[2]
# Blocked and taken one by one: every queued signal counts, none coalesces.
signal.pthread_sigmask(signal.SIG_BLOCK, {SIGNUM})
with open(pid_path + ".new", "w") as f:
    f.write("%d\n" % os.getpid())
os.rename(pid_path + ".new", pid_path)
while True:
    info = signal.sigwaitinfo({SIGNUM})
    with open(count_path, "a") as f:
        f.write("%d\n" % info.si_signo)
""".replace("SIGNUM", str(SMS_SIGNAL))


@pytest.fixture(autouse=True)
def need_daemon():
    path = os.path.join(tessard_harness.bin_dir(), "tessard")
    if not os.access(path, os.X_OK):
        pytest.skip("no tessard built in %s" % tessard_harness.bin_dir())


class Textor:
    """A stand-in for the SMS program: it writes /var/at/textor.pid and counts
    every signal 48 it receives."""

    made = 0

    def __init__(self, rig):
        self.rig = rig
        Textor.made += 1
        self.count_path = rig.path("/var/at/textor.signals.%d" % Textor.made)
        pid_path = rig.path("/var/at/textor.pid")
        os.makedirs(os.path.dirname(pid_path), exist_ok=True)
        self.proc = subprocess.Popen([sys.executable, "-c", TEXTOR, self.count_path, pid_path],
                                     close_fds=True)
        rig.fakes.append(self.proc)
        wait_for(lambda: rig.exists("/var/at/textor.pid"), 10, "the SMS stand-in's pid file")

    def signals(self):
        try:
            with open(self.count_path) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def wait_signals(self, count, timeout=10):
        wait_for(lambda: self.signals() >= count, timeout,
                 "%d signals %d to the SMS program (got %d)" % (count, SMS_SIGNAL, self.signals()))

    def stop(self):
        self.proc.kill()
        self.proc.wait(10)
        os.unlink(self.rig.path("/var/at/textor.pid"))


def report_events(rig, until_type, timeout=10):
    """The report events (types 2 to 12 but 8) up to and including the first
    of `until_type`."""
    got = []
    while True:
        ev = rig.client.event(timeout=timeout)
        assert ev is not None, "no event of type %d came (got %r)" % (until_type, got)
        if ev.type in REPORT_EVENTS:
            got.append(ev)
            if ev.type == until_type:
                return got


def query(rig, kind):
    return rig.client.request("", "", req_type=2, query_index=kind)


def empty_sms_list(rig):
    while query(rig, 0).status == 2:
        pass


@pytest.fixture(scope="module")
def card():
    """One daemon and card for the tests of a module (each test leaves the
    list and the event queue empty behind it)."""
    rig = Rig()
    try:
        rig.start_card("qelmar")
        rig.start_daemon()
        rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
        # Requests wait for the first status poll, which switches the echo off.
        assert query(rig, 1) is not None
        yield rig
    finally:
        rig.close()


@pytest.fixture
def up(card, tessard_rig):
    """The module's card, the list and the event queue empty.  (tessard_rig is
    only asked for so that the mips run's byte-order adaptation, which keys on
    it, applies here too.)"""
    card.client.drain_events()
    empty_sms_list(card)
    card.card("clear")
    yield card
    card.card("clear")
