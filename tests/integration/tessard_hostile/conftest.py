"""Fixtures of the tests against a misbehaving card and careless clients."""
import time

import pytest

from tessard_harness import tessard_rig, wait_for  # noqa: F401  (the fixture)

SIG_POLL = 42


@pytest.fixture
def up(tessard_rig):
    """The daemon running with a Qelmar card that has finished its set-up and
    its first poll (which switches the echo off), and serves requests."""
    rig = tessard_rig
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n")
    assert rig.client.request("AT+CSQ", "+CSQ").status == 2
    return rig


def after_a_timer_poll(rig):
    """Waits until the daemon's own ten-second poll has just ended (its last
    command answered and a request served after it), so that the next one is
    about ten seconds away."""
    last = "AT+COPS=3,2,,"
    before = rig.card.commands().count(last)
    wait_for(lambda: rig.card.commands().count(last) > before, 15,
             "the daemon's periodic poll")
    assert rig.client.request("AT+CSQ", "+CSQ").status == 2


def unread(rig):
    """Bytes the card sent that the daemon has not read yet, as far as the
    terminal shows them: bytes on their way inside it are not counted."""
    return int(rig.card("unread").split()[1])


def wait_all_read(rig, timeout=10):
    """Waits until the daemon has read everything the card sent: nothing
    unread for a fifth of a second on end."""
    since = [None]

    def settled():
        if unread(rig) != 0:
            since[0] = None
            return False
        since[0] = since[0] or time.monotonic()
        return time.monotonic() - since[0] >= 0.2

    wait_for(settled, timeout, "the daemon to read what the card sent")
