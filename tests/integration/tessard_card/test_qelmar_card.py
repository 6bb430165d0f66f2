"""A Qelmar card of the WCDMA series: its search, set-up, polls and transitions, loss and re-plug."""
import os
import shutil
import signal
import subprocess

import pytest

from conftest import (IMEI, answer, commands, poll, set_up, sim_info, wait_for, wakeups)

SETUP = ["ATI", "AT+CMEE=1", "AT^SYSCFG=2,2,3FFFFFFF,1,2", "ATI"]
POLL_CMDS = ["AT+CLIP=1", "AT^SYSINFO", "AT+COPS=3,2,,"]


@pytest.fixture(scope="module")
def rig(module_rigs):
    rig = module_rigs()
    set_up(rig, "qelmar")
    return rig


def test_set_up_sequence_and_card_present_event(rig):
    # The card still echoes its commands during the set-up.
    assert commands(rig)[:4] == SETUP
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x14, IMEI))
    up = rig.client.event(1026)
    assert up and [up.byte(4), up.byte(5), up.byte(6)] == [1, 0, 1]


def test_first_poll_switches_echo_off_and_comes_up(rig):
    assert poll(rig, "AT+COPS=3,2,,") == ["ATE0"] + POLL_CMDS
    rig.wait_text("/var/at/umts_state", "1\n")
    wait_for(lambda: wakeups(rig) == 1, 5, "one wake-up")
    wait_for(lambda: "SIM card ready." in rig.output(), 5, "the ready line")
    # Event 8: srv_status 2, srv_domain 3, roaming 0, mode 5, SIM 1, lock 0, mode again.
    ev = rig.client.event(8)
    assert ev and list(ev.text[:9]) == [0, 0, 2, 3, 0, 5, 1, 0, 5]


def test_ready_twice_is_announced_once(rig):
    before = wakeups(rig)
    # The ready change asks for caller identification again, once.
    assert poll(rig, "AT+COPS=3,2,,") == POLL_CMDS
    assert poll(rig, "AT+COPS=3,2,,") == POLL_CMDS[1:]
    assert wakeups(rig) == before
    assert rig.output().count("SIM card ready.") == 1


def test_packet_only_service_event(rig):
    answer(rig, "AT^SYSINFO", "^SYSINFO:2,2,1,5,1,,4", "OK")
    rig.client.drain_events()
    poll(rig, "AT+COPS=3,2,,")
    ev = rig.client.event(8)
    assert ev and [ev.byte(6), ev.byte(7), ev.byte(8)] == [1, 2, 1]
    rig.card("clear")


def test_sim_lost_goes_down(rig):
    rig.card("service nosim")
    before = wakeups(rig)
    start = len(commands(rig))
    poll(rig, "AT^SYSINFO")
    rig.wait_text("/var/at/umts_state", "0\n")
    wait_for(lambda: wakeups(rig) == before + 1, 5, "the down wake-up")
    wait_for(lambda: "SIM card down." in rig.output(), 5, "the down line")
    # Without a valid SIM no operator format; the change asks for caller
    # identification again at the next poll.
    poll(rig, "AT+CLIP=1")
    wait_for(lambda: commands(rig)[start:].count("AT^SYSINFO") == 2, 5, "the second poll")
    assert commands(rig)[start:] == ["AT^SYSINFO", "AT+CLIP=1", "AT^SYSINFO"]


def test_up_and_down_in_one_answer_ends_at_0(rig):
    # Service valid but SIM gone: the ready and the down transition both run.
    answer(rig, "AT^SYSINFO", "^SYSINFO:2,3,0,5,0,,4", "OK")
    before = wakeups(rig)
    poll(rig, "AT^SYSINFO")
    wait_for(lambda: wakeups(rig) == before + 2, 5, "two wake-ups")
    rig.wait_text("/var/at/umts_state", "0\n")
    rig.card("clear")


def test_rejected_sysinfo_changes_nothing(rig):
    answer(rig, "AT^SYSINFO", "^SYSINFO", "OK")
    rig.client.drain_events()
    before = wakeups(rig)
    poll(rig, "AT^SYSINFO")
    rig.card("clear")
    rig.card("service ready")
    poll(rig, "AT+COPS=3,2,,")
    # Only the second, valid answer sent an event and came up.
    assert [e.type for e in rig.client.drain_events()].count(8) == 1
    rig.wait_text("/var/at/umts_state", "1\n")
    assert wakeups(rig) == before + 1


def test_timer_polls_every_ten_seconds(rig):
    start = commands(rig).count("AT^SYSINFO")
    wait_for(lambda: commands(rig).count("AT^SYSINFO") > start, 12, "the ten-second poll")


def test_card_loss_and_replug(rig):
    # A stand-in for the AT client, which the search stops when the card goes.
    dialo = os.path.join(rig.root, "dialo")
    shutil.copy("/bin/sleep", dialo)
    rig.fakes.append(subprocess.Popen([dialo, "600"], close_fds=True))
    rig.wait_text("/var/at/umts_state", "1\n")
    downs = rig.output().count("SIM card down.")
    before = wakeups(rig)
    rig.client.drain_events()
    rig.card("unplug")
    gone = rig.client.event(1026)
    assert gone and [gone.byte(4), gone.byte(5), gone.byte(6)] == [1, 0, 0]
    rig.wait_text("/var/at/umts_state", "2\n")
    rig.wait_text("/var/umts_state.txt", "2\n")
    rig.wait_text("/var/at/tdconnstatus", "0\n")
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x14, ""))
    wait_for(lambda: rig.output().count("SIM card down.") == downs + 1, 5, "the down line")
    assert wakeups(rig) == before + 1
    assert rig.fakes[-1].wait(5) == -signal.SIGTERM

    start = len(commands(rig))
    rig.card("replug")
    back = rig.client.event(1026)
    assert back and back.byte(6) == 1
    wait_for(lambda: commands(rig)[start:].count("ATI") == 2, 10, "the set-up")
    assert commands(rig)[start:start + 4] == SETUP
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x14, IMEI))
    rig.wait_text("/var/umts_state.txt", "1\n")
