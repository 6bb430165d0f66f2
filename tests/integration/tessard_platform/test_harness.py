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
