"""The port probe (SIGUSR2) of a card whose ports the platform does not know."""
import os
import signal

import pytest

from conftest import answer, commands, wait_for


@pytest.fixture(scope="module")
def unplugged(module_rigs):
    """A daemon without any card, probed at once: trying the four absent ports
    takes about 24 s, so it runs while the other tests of this module do."""
    rig = module_rigs()
    rig.start_card("unknown")
    rig.card("unplug")
    rig.start_daemon()
    rig.wait_text("/var/at/umts_state", "2\n")
    rig.signal(signal.SIGUSR2)
    return rig


@pytest.fixture(scope="module")
def query_form_only(module_rigs):
    """A card that refuses the first GETPORTMODE form: that send waits out its
    31 ticks, so this probe too runs while the other tests of this module do."""
    rig = module_rigs()
    rig.start_card("unknown")
    answer(rig, "AT^GETPORTMODE", "ERROR")
    rig.start_daemon()
    rig.wait_text("/var/at/umts_state", "2\n")
    rig.signal(signal.SIGUSR2)
    return rig


def test_probe_writes_port_map_and_restarts(rig_factory, unplugged, query_form_only):
    rig = rig_factory()
    rig.start_card("unknown")
    rig.start_daemon()
    # The state machine runs (the card search finds no port) before the probe.
    rig.wait_text("/var/at/umts_state", "2\n")
    assert rig.card.commands() == []
    rig.signal(signal.SIGUSR2)

    rig.wait_text("/proc/proc_user_umts", "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n")
    # The first port answered; the probe stopped there.
    assert rig.card.commands("ttyUSB0") == ["ATE0", "AT", "AT^GETPORTMODE"]
    out = rig.output()
    assert "tessard receive the siguser signal" in out
    assert ",get report result is " in out and "PCUI:2" in out
    assert "parse the unknow datacard success" in out

    # The main loop starts over and finds the card on the port of the map.
    up = rig.client.event(1026)
    assert up and up.byte(6) == 1
    wait_for(lambda: commands(rig)[:2] == ["ATI", "AT+CMEE=1"], 10, "the set-up")
    rig.wait_text("/var/umts_state.txt", "1\n")


def test_probe_while_the_card_runs_restarts_the_search(rig_factory):
    rig = rig_factory()
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    rig.client.drain_events()
    rig.signal(signal.SIGUSR2)
    # The probe rewrites the map the driver had, and the card comes up again.
    wait_for(lambda: "parse the unknow datacard success" in rig.output(), 15, "the probe")
    up = rig.client.event(1026)
    assert up and up.byte(6) == 1
    wait_for(lambda: commands(rig).count("AT+CMEE=1") == 2, 10, "a second set-up")


def test_probe_without_an_answering_port_still_restarts(unplugged):
    rig = unplugged
    wait_for(lambda: "sigjumpretcode=100" in rig.log(), 40, "the main loop to start over")
    out = rig.output()
    assert "tessard receive the siguser signal" in out
    assert "get report result" not in out and "parse the unknow datacard" not in out
    assert not rig.exists("/proc/proc_user_umts")
    assert rig.running()


def test_probe_whose_map_the_driver_refuses_goes_on(rig_factory):
    rig = rig_factory()
    rig.start_card("unknown")
    # The driver's map cannot be opened for writing.
    os.unlink(rig.path("/proc/proc_user_umts"))
    os.mkdir(rig.path("/proc/proc_user_umts"))
    rig.start_daemon()
    rig.wait_text("/var/at/umts_state", "2\n")
    rig.signal(signal.SIGUSR2)
    wait_for(lambda: "get report result is" in rig.output(), 15, "the probe's answer")
    # No success and no restart; the probe stays enabled and runs again.
    rig.signal(signal.SIGUSR2)
    wait_for(lambda: rig.output().count("get report result is") == 2, 15, "a second probe")
    assert "parse the unknow datacard success" not in rig.output()
    assert "sigjumpretcode=100" not in rig.log()
    assert rig.card.commands("ttyUSB0") == ["ATE0", "AT", "AT^GETPORTMODE"] * 2
    assert rig.running()


def test_probe_falls_back_to_the_query_form(query_form_only):
    rig = query_form_only
    rig.wait_text("/proc/proc_user_umts", "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n",
                  timeout=45)
    assert rig.card.commands("ttyUSB0") == ["ATE0", "AT", "AT^GETPORTMODE", "AT^GETPORTMODE?"]
    # Both answers were collected into the one result.
    assert "ERROR^GETPORTMODE: " in rig.output()
