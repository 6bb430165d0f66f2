"""The port probe (SIGUSR2) of a card whose ports the platform does not know."""
import signal

from conftest import wait_for

PORT_MODE = "^GETPORTMODE: TYPE: WCDMA: Qelmar,MDM:1,DIAG:3,PCUI:0"


def test_probe_writes_port_map_and_restarts(gateway_factory):
    gw = gateway_factory("qelmar", port=0, port_map=False)
    gw.card.answer("AT^GETPORTMODE", [PORT_MODE])
    gw.start()
    # The state machine runs (and the card search fails) before the probe is asked for.
    assert gw.wait_file("/var/at/umts_state", "2\n")
    assert gw.card.seen() == []
    gw.signal(signal.SIGUSR2)

    assert gw.wait_file("/proc/proc_user_umts", "modem:ttyUSB1\nvoice:ttyUSB3\npcui:ttyUSB0\n")
    assert gw.card.seen()[:3] == ["ATE0", "AT", "AT^GETPORTMODE"]
    out = gw.output()
    assert "tessard receive the siguser signal" in out
    # The result holds the lines read up to the answer (the "OK" of "AT" first).
    assert "get report result is OK" + PORT_MODE + "\n" in out
    assert "parse the unknow datacard success" in out

    # The main loop starts over and finds the card on the port of the map.
    up = gw.wait_event(1026, lambda d: d[2] == 1)
    assert up
    assert wait_for(lambda: gw.card.seen()[3:5] == ["ATI", "AT+CMEE=1"])
    assert gw.wait_file("/var/umts_state.txt", "1\n")
