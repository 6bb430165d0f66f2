"""The harness with the real daemon: start-up against the simulator, a request, a clean stop."""
import os
import signal

import pytest

import tessard_harness
from tessard_harness import tessard_rig  # noqa: F401  (the fixture)


@pytest.fixture(autouse=True)
def need_daemon():
    path = os.path.join(tessard_harness.bin_dir(), "tessard")
    if not os.access(path, os.X_OK):
        pytest.skip("no tessard built in %s" % tessard_harness.bin_dir())


def test_root_tree_and_subreaper(tessard_rig):
    for d in ("bin", "var", "tmp", "proc", "dev"):
        assert os.path.isdir(tessard_rig.path("/" + d))
    assert tessard_rig.path("/var/at/umts_state") == os.path.join(tessard_rig.root, "var/at/umts_state")


def test_daemon_comes_up_on_the_simulated_card_answers_and_stops(tessard_rig):
    rig = tessard_rig
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    assert "AT+CMEE=1" in rig.card.commands()
    reply = rig.client.request("AT+CSQ", "+CSQ", wake=True)
    assert reply.status == 2 and reply.text == "+CSQ: 20,99" and reply.woken
    assert rig.stop_daemon() == 0
    assert not rig.exists("/var/at/tessa.pid")
    assert not tessard_harness.msgqueue.queue_exists("r", rig.root)


def test_fake_peer_and_wait_helpers(tessard_rig):
    rig = tessard_rig
    fake = rig.start_fake("/var/at/pppd.pid")
    assert int(rig.read("/var/at/pppd.pid")) == fake.pid
    with pytest.raises(AssertionError, match="timed out"):
        rig.wait_file("/var/never", timeout=0.1)
    fake.send_signal(signal.SIGTERM)
    assert fake.wait(5) == -signal.SIGTERM


@pytest.mark.parametrize("kind,card_kind", [
    ("qelmar", "0x14"), ("qelmar-cdma", "0x12"), ("zte-mf", "0x44"), ("zte-hspa", "0x44"),
    ("bandluxe", "0x00"), ("tdscdma", "0x01"),
])
def test_every_simulated_kind_brings_the_daemon_up_without_a_script(tessard_rig, kind, card_kind):
    rig = tessard_rig
    rig.start_card(kind)
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    info = rig.read("/var/at/hspa_sim_info")
    assert info.startswith("CardKind=%s\n" % card_kind)
    assert info.endswith("BoardNum=%s\n" % ("80A1B2C3" if kind == "qelmar-cdma" else "356789012345678"))
    # No command of the set-up was left unanswered (an unknown one gets ERROR).
    assert "AT+CMEE=1" in rig.card.commands()
    assert rig.stop_daemon() == 0


def test_unknown_card_is_found_by_the_port_probe(tessard_rig):
    rig = tessard_rig
    rig.start_card("unknown")
    rig.start_daemon()
    assert "pcui:" not in rig.read("/proc/proc_user_umts")
    rig.signal(signal.SIGUSR2)
    rig.wait_text("/proc/proc_user_umts", "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n")
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    assert rig.card.commands()[:3] == ["ATE0", "AT", "AT^GETPORTMODE"]


def test_unplug_and_replug_take_the_daemon_down_and_up(tessard_rig):
    rig = tessard_rig
    rig.start_card("zte-mf")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    rig.client.drain_events()
    rig.card("unplug")
    rig.wait_text("/var/umts_state.txt", "2\n", timeout=20)
    gone = rig.client.event(1026, timeout=10)
    assert gone is not None and gone.byte(6) == 0
    rig.card("replug")
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=30)
    back = rig.client.event(1026, timeout=10)
    assert back is not None and back.byte(6) == 1
    assert rig.stop_daemon() == 0
