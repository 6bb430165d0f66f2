"""Set-up sequence and status poll of the other card kinds: ZTE models 1 and 2, Bandluxe, TD-SCDMA, Qelmar CDMA."""
from conftest import (DSN, IMEI, answer, commands, poll, set_up, sim_info, wait_for, wakeups)


def test_zte_model_1(rig_factory):
    rig = rig_factory()
    set_up(rig, "zte-mf")
    # Model check, error reports, no mode command for this kind, identity.
    assert commands(rig)[:4] == ["AT+CGMM", "AT+CMEE=1", "", "ATI"]
    assert rig.read("/var/ZTECardModel") == "ZTECardModel=MFxxx\n"
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x44, IMEI))

    cmds = poll(rig, "AT+COPS=3,2,,")
    assert cmds == ["ATE0", "AT+CLIP=1", "AT+ZPAS?", "AT$QCPINSTAT?", "AT+COPS=3,2,,"]
    rig.wait_text("/var/at/umts_state", "1\n")
    wait_for(lambda: wakeups(rig) == 1, 5, "the ready wake-up")
    # ZTE cards send no service-state event.
    assert 8 not in [e.type for e in rig.client.drain_events()]

    # SIM gone: the down transition, and no operator format.
    rig.card("service nosim")
    answer(rig, "AT$QCPINSTAT?", "$QCPINSTAT: SIM PIN", "OK")
    start = len(commands(rig))
    poll(rig, "AT$QCPINSTAT?")
    rig.wait_text("/var/at/umts_state", "0\n")
    wait_for(lambda: wakeups(rig) == 2, 5, "the down wake-up")
    poll(rig, "AT+ZPAS?")
    assert "AT+COPS=3,2,," not in commands(rig)[start:]

    # An answer holding ERROR fails the poll quietly; the daemon carries on.
    answer(rig, "AT+ZPAS?", "+ZPAS: ERROR", "OK")
    start = len(commands(rig))
    poll(rig, "AT+ZPAS?")
    poll(rig, "AT+ZPAS?")
    assert "AT$QCPINSTAT?" not in commands(rig)[start:]
    assert rig.read("/var/at/umts_state") == "0\n" and rig.running()


def test_zte_model_2_without_service(rig_factory):
    rig = rig_factory()
    rig.start_card("zte-hspa")
    rig.card("service nosrv")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    assert rig.read("/var/ZTECardModel") == "ZTECardModel=HSPA Data Card\n"
    cmds = poll(rig, "AT+COPS=3,2,,")
    assert cmds == ["ATE0", "AT+CLIP=1", "AT+SSND?", "AT$QCPINSTAT?", "AT+COPS=3,2,,"]
    # "+SSND: NO SERV": no ready transition.
    assert rig.read("/var/at/umts_state") == "0\n" and wakeups(rig) == 0
    rig.card("service ready")
    poll(rig, "AT+SSND?")
    rig.wait_text("/var/at/umts_state", "1\n")


def test_zte_model_without_answer(rig_factory):
    rig = rig_factory()
    rig.start_card("zte-mf")
    answer(rig, "AT+CGMM", "ERROR")
    rig.start_daemon()
    # No model answer still counts as a set-up card; no model file, and the
    # poll asks for the SIM state alone.
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    assert rig.read("/var/ZTECardModel") is None
    cmds = poll(rig, "AT+COPS=3,2,,")
    assert cmds == ["ATE0", "AT+CLIP=1", "AT$QCPINSTAT?", "AT+COPS=3,2,,"]


def test_bandluxe(rig_factory):
    rig = rig_factory()
    set_up(rig, "bandluxe")
    assert commands(rig)[:3] == ["AT+CMEE=1", "", "ATI"]
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0, IMEI))

    # "AT$SYSMODE" alone decides.
    assert poll(rig, "AT$SYSMODE") == ["ATE0", "AT$SYSMODE"]
    rig.wait_text("/var/at/umts_state", "1\n")
    wait_for(lambda: wakeups(rig) == 1, 5, "the ready wake-up")

    rig.card("service nosrv")
    poll(rig, "AT$SYSMODE")
    rig.wait_text("/var/at/umts_state", "0\n")

    answer(rig, "AT$SYSMODE", "$SYSMODE:ERROR", "OK")
    poll(rig, "AT$SYSMODE")
    rig.wait_text("/var/at/umts_state", "2\n")

    # "NO SERVICE" and the error ended the ready state: the next ready answer
    # writes 1 again and wakes the monitor, once.
    rig.card("clear")
    rig.card("service ready")
    assert poll(rig, "AT$SYSMODE") == ["AT$SYSMODE"]
    rig.wait_text("/var/at/umts_state", "1\n")
    wait_for(lambda: wakeups(rig) == 2, 5, "the second ready wake-up")
    poll(rig, "AT$SYSMODE")
    assert rig.output().count("SIM card ready.") == 2 and wakeups(rig) == 2


def test_td_scdma_card_gets_no_service_query(rig_factory):
    rig = rig_factory()
    set_up(rig, "tdscdma")
    assert commands(rig)[:3] == ["AT+CMEE=1", "", "ATI"]
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x01, IMEI))
    # Neither a Qelmar nor a ZTE card: no service query, the link stays down.
    assert poll(rig, "AT+CLIP=1") == ["ATE0", "AT+CLIP=1"]
    assert rig.read("/var/at/umts_state") == "0\n"


def test_qelmar_cdma_series_without_identity(rig_factory):
    rig = rig_factory()
    rig.start_card("qelmar-cdma")
    answer(rig, "AT^DSN", "ERROR")
    answer(rig, "AT^GSN", "ERROR")
    rig.card("pin on 1234 3")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    assert commands(rig)[:5] == ["ATI", "AT+CMEE=1", "AT^PREFMODE=8", "AT^DSN", "AT^GSN"]
    # No identity: the fixed board number and no PIN query.
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x12, "00000000"))
    assert "AT^CPIN?" not in commands(rig)


def test_qelmar_cdma_series_polls_without_operator_format(rig_factory):
    rig = rig_factory()
    set_up(rig, "qelmar-cdma")
    # The DSN answer's identity ends at its comma.
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x12, DSN))
    assert "AT^GSN" not in commands(rig)
    start = len(commands(rig))
    poll(rig, "AT^SYSINFO")
    poll(rig, "AT^SYSINFO")
    rig.wait_text("/var/at/umts_state", "1\n")
    assert "AT+COPS=3,2,," not in commands(rig)[start:]


def test_qelmar_cdma_series_gsn_identity(rig_factory):
    rig = rig_factory()
    rig.start_card("qelmar-cdma")
    answer(rig, "AT^DSN", "ERROR")
    rig.start_daemon()
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x12, DSN), timeout=20)


def test_identity_is_written_literally(rig_factory):
    rig = rig_factory()
    hostile = "$(touch /tmp/x)`id`;rm -rf /x"
    rig.start_card("qelmar")
    answer(rig, "ATI", "Manufacturer: Qelmar", "Model: E1750", "Revision: 1", "IMEI: " + hostile,
           "OK")
    rig.start_daemon()
    # The identity keeps 31 characters, and the shell never sees it.
    rig.wait_text("/var/at/hspa_sim_info", sim_info(0x14, hostile[:31]), timeout=20)


def test_qelmar_model_answer_without_revision_fails_the_set_up(rig_factory):
    rig = rig_factory()
    rig.start_card("qelmar")
    answer(rig, "ATI", "Manufacturer: Qelmar", "Model: E1750", "IMEI: " + IMEI, "OK")
    rig.start_daemon()
    # No kind bit: the card counts as not found and the search starts over.
    rig.card.wait_command("ATI", 2)
    assert "AT+CMEE=1" not in commands(rig)
    assert rig.read("/var/umts_state.txt") == "2\n"
    assert rig.client.event(1026, timeout=0) is None


def test_failed_echo_off_is_retried_at_the_next_poll(rig_factory):
    rig = rig_factory()
    rig.start_card("qelmar")
    assert rig.card("once ATE0 = ERROR").startswith("ok")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    # The refused echo-off does not end the poll; the next poll asks again,
    # and once it succeeded no poll asks any more.
    first = poll(rig, "AT+COPS=3,2,,")
    assert first[0] == "ATE0" and "AT^SYSINFO" in first
    assert poll(rig, "AT+COPS=3,2,,")[0] == "ATE0"
    assert "ATE0" not in poll(rig, "AT+COPS=3,2,,")
