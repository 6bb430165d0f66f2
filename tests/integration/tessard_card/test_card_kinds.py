"""Set-up sequence and status poll of the other card kinds: ZTE models 1 and 2, Bandluxe, Qelmar CDMA."""
from conftest import IMEI, wait_for

SIM_INFO = "CardKind=0x%02X\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=%s\n"


def poll(gw, last):
    start = len(gw.card.seen())
    gw.poll_now()
    assert gw.card.wait_command(last, start=start), gw.card.seen()[start:]
    return gw.card.seen()[start:]


def test_zte_model_1(gateway_factory):
    gw = gateway_factory("zte")
    gw.start()
    assert gw.wait_file("/var/umts_state.txt", "1\n")
    # Model check, error reports, no mode command for this kind, identity.
    assert gw.card.seen()[:4] == ["AT+CGMM", "AT+CMEE=1", "", "ATI"]
    assert gw.read("/var/ZTECardModel") == "ZTECardModel=MFxxx\n"
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO % (0x44, IMEI))

    cmds = poll(gw, "AT+COPS=3,2,,")
    assert cmds == ["ATE0", "AT+CLIP=1", "AT+ZPAS?", "AT$QCPINSTAT?", "AT+COPS=3,2,,"]
    assert gw.wait_file("/var/at/umts_state", "1\n")
    assert wait_for(lambda: gw.wakeups() == 1)
    # ZTE cards send no service-state event.
    assert not [t for t, _ in gw.take_events() if t == 8]

    # SIM not ready: the down transition; no operator format without a SIM.
    gw.card.answer("AT$QCPINSTAT?", ["$QCPINSTAT: SIM PIN, UNKNOWN"])
    cmds = poll(gw, "AT$QCPINSTAT?")
    assert gw.wait_file("/var/at/umts_state", "0\n")
    assert wait_for(lambda: gw.wakeups() == 2)
    assert "AT+COPS=3,2,," not in cmds

    # An answer with ERROR fails the poll without touching the state.
    gw.card.answer("AT+ZPAS?", ["+ZPAS: ERROR"])
    cmds = poll(gw, "AT+ZPAS?")
    assert wait_for(lambda: gw.read("/var/at/umts_state") == "0\n", 1)
    assert gw.alive()


def test_zte_model_2_without_service(gateway_factory):
    gw = gateway_factory("zte")
    gw.card.answer("AT+CGMM", ["K3565-Z"])
    gw.card.answer("AT+SSND?", ["+SSND: NO SERV,HSPA"])
    gw.start()
    assert gw.wait_file("/var/umts_state.txt", "1\n")
    assert gw.read("/var/ZTECardModel") == "ZTECardModel=HSPA Data Card\n"
    cmds = poll(gw, "AT+COPS=3,2,,")
    assert cmds == ["ATE0", "AT+CLIP=1", "AT+SSND?", "AT$QCPINSTAT?", "AT+COPS=3,2,,"]
    # No service: no ready transition.
    assert wait_for(lambda: gw.read("/var/at/umts_state") == "0\n", 1)
    assert gw.wakeups() == 0


def test_zte_model_without_answer(gateway_factory):
    gw = gateway_factory("zte")
    gw.card.answer("AT+CGMM", [], "ERROR")
    gw.start()
    # No model answer still counts as a set-up card; no model file, and the
    # poll asks for the SIM state alone.
    assert gw.wait_file("/var/umts_state.txt", "1\n")
    assert gw.read("/var/ZTECardModel") is None
    cmds = poll(gw, "AT+COPS=3,2,,")
    assert cmds == ["ATE0", "AT+CLIP=1", "AT$QCPINSTAT?", "AT+COPS=3,2,,"]


def test_bandluxe(gateway_factory):
    gw = gateway_factory("bandluxe")
    gw.start()
    assert gw.wait_file("/var/umts_state.txt", "1\n")
    assert gw.card.seen()[:3] == ["AT+CMEE=1", "", "ATI"]
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO % (0, IMEI))

    # "AT$SYSMODE" alone decides.
    assert poll(gw, "AT$SYSMODE") == ["ATE0", "AT$SYSMODE"]
    assert gw.wait_file("/var/at/umts_state", "1\n")
    assert wait_for(lambda: gw.wakeups() == 1)

    gw.card.answer("AT$SYSMODE", ["$SYSMODE:NO SERVICE"])
    poll(gw, "AT$SYSMODE")
    assert gw.wait_file("/var/at/umts_state", "0\n")

    gw.card.answer("AT$SYSMODE", ["$SYSMODE:ERROR"])
    poll(gw, "AT$SYSMODE")
    assert gw.wait_file("/var/at/umts_state", "2\n")
    # The link flag stayed set through "NO SERVICE": a ready answer is quiet.
    gw.card.answer("AT$SYSMODE", ["$SYSMODE:WCDMA"])
    poll(gw, "AT$SYSMODE")
    assert wait_for(lambda: gw.read("/var/at/umts_state") == "2\n", 1)
    assert gw.wakeups() == 1


def test_qelmar_cdma_series(gateway_factory):
    gw = gateway_factory("cdma")
    gw.start()
    assert gw.wait_file("/var/umts_state.txt", "1\n")
    assert gw.card.seen()[:5] == ["ATI", "AT+CMEE=1", "AT^PREFMODE=8", "AT^DSN", "AT^GSN"]
    # No identity: the fixed board number and no PIN query.
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO % (0x12, "00000000"))
    assert "AT^CPIN?" not in gw.card.seen()
    # A valid SIM on a CDMA-series card: no operator format.
    cmds = poll(gw, "AT^SYSINFO")
    assert wait_for(lambda: gw.read("/var/at/umts_state") == "1\n")
    assert "AT+COPS=3,2,," not in gw.card.seen()
    assert cmds == ["ATE0", "AT+CLIP=1", "AT^SYSINFO"]


def test_qelmar_cdma_series_dsn_identity(gateway_factory):
    gw = gateway_factory("cdma")
    gw.card.answer("AT^DSN", ["^DSN:8B2A3F10,0"])
    gw.start()
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO % (0x12, "8B2A3F10"))
    assert "AT^GSN" not in gw.card.seen()


def test_identity_is_written_literally(gateway_factory):
    gw = gateway_factory("qelmar")
    hostile = "$(touch /tmp/x)`id`;rm -rf /x"
    gw.card.answer("ATI", ["Manufacturer: Qelmar", "Model: E1750", "Revision: 1",
                           "IMEI: " + hostile])
    gw.start()
    # The identity keeps 31 characters, the shell never sees it.
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO % (0x14, hostile[:31]))
