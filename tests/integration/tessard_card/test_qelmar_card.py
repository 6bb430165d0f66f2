"""A Qelmar card of the WCDMA series: its search, set-up, polls and transitions, loss and re-plug."""
import pytest

from conftest import IMEI, USB_MODEM, Card, wait_for

SETUP = ["ATI", "AT+CMEE=1", "AT^SYSCFG=2,2,3FFFFFFF,1,2", "ATI"]
SIM_INFO = "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=%s\n" % IMEI
SIM_INFO_RESET = "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=\n"


@pytest.fixture(scope="module")
def gw(module_gateway):
    gw = module_gateway("qelmar")
    gw.start()
    assert gw.card.wait_command("ATI") and wait_for(lambda: gw.card.seen().count("ATI") == 2)
    assert gw.wait_file("/var/umts_state.txt", "1\n")
    return gw


def poll(gw, last="AT+COPS=3,2,,"):
    start = len(gw.card.seen())
    gw.poll_now()
    assert gw.card.wait_command(last, start=start), gw.card.seen()[start:]
    return gw.card.seen()[start:]


def test_set_up_sequence_and_card_present_event(gw):
    assert gw.card.seen()[:4] == SETUP
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO)
    up = gw.wait_event(1026, lambda d: d[2] == 1)
    assert up and up[0][:3] == bytes([1, 0, 1])


def test_first_poll_switches_echo_off_and_comes_up(gw):
    cmds = poll(gw)
    assert cmds == ["ATE0", "AT+CLIP=1", "AT^SYSINFO", "AT+COPS=3,2,,"]
    assert gw.wait_file("/var/at/umts_state", "1\n")
    assert wait_for(lambda: gw.wakeups() == 1)
    assert wait_for(lambda: "SIM card ready." in gw.output())
    # Event 8: srv_status 2, srv_domain 3, roam 0, mode 5, SIM 1, lock 0, mode again.
    ev = gw.wait_event(8)
    assert ev and ev[-1][:9] == bytes([0, 0, 2, 3, 0, 5, 1, 0, 5])


def test_ready_twice_is_announced_once(gw):
    wakeups = gw.wakeups()
    cmds = poll(gw)
    # The ready change switched caller identification off for a new "on".
    assert cmds == ["AT+CLIP=1", "AT^SYSINFO", "AT+COPS=3,2,,"]
    cmds = poll(gw)
    assert cmds == ["AT^SYSINFO", "AT+COPS=3,2,,"]
    assert gw.wakeups() == wakeups
    assert gw.output().count("SIM card ready.") == 1


def test_packet_only_service_event(gw):
    gw.card.answer("AT^SYSINFO", ["^SYSINFO:2,2,1,5,1,,4"])
    start = len(gw.take_events())
    poll(gw)
    ev = gw.wait_event(8, start=start)
    assert ev and ev[-1][2:4] == bytes([1, 2])


def test_sim_lost_goes_down(gw):
    gw.card.answer("AT^SYSINFO", ["^SYSINFO:0,0,0,0,0,,0"])
    wakeups = gw.wakeups()
    poll(gw, last="AT^SYSINFO")
    assert gw.wait_file("/var/at/umts_state", "0\n")
    assert wait_for(lambda: gw.wakeups() == wakeups + 1)
    assert wait_for(lambda: "SIM card down." in gw.output())


def test_up_and_down_in_one_answer_ends_at_0(gw):
    # Service valid but SIM gone: the ready and the down transition both run.
    gw.card.answer("AT^SYSINFO", ["^SYSINFO:2,3,0,5,0,,4"])
    wakeups = gw.wakeups()
    poll(gw, last="AT^SYSINFO")
    assert wait_for(lambda: gw.wakeups() == wakeups + 2)
    assert gw.wait_file("/var/at/umts_state", "0\n")


def test_rejected_sysinfo_changes_nothing(gw):
    gw.card.answer("AT^SYSINFO", ["^SYSINFO"])
    events = len(gw.take_events())
    wakeups = gw.wakeups()
    poll(gw, last="AT^SYSINFO")
    gw.card.answer("AT^SYSINFO", ["^SYSINFO:2,3,0,5,1,,4"])
    poll(gw)
    # Only the second, valid answer sent an event and came up.
    assert len([t for t, _ in gw.take_events()[events:] if t == 8]) == 1
    assert gw.wait_file("/var/at/umts_state", "1\n")
    assert gw.wakeups() == wakeups + 1


def test_timer_polls_every_ten_seconds(gw):
    start = len(gw.card.seen())
    assert gw.card.wait_command("AT^SYSINFO", timeout=12, start=start)


def test_card_loss_and_replug(gw):
    downs = gw.output().count("SIM card down.")
    gw.card.unplug()
    gw.write("/proc/UsbModem", USB_MODEM["none"])
    start = len(gw.take_events())
    gone = gw.wait_event(1026, lambda d: d[2] == 0, start=start)
    assert gone and gone[0][:3] == bytes([1, 0, 0])
    assert gw.wait_file("/var/at/umts_state", "2\n")
    assert gw.wait_file("/var/umts_state.txt", "2\n")
    assert gw.wait_file("/var/at/tdconnstatus", "0\n")
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO_RESET)
    assert wait_for(lambda: gw.output().count("SIM card down.") == downs + 1)

    gw.write("/proc/UsbModem", USB_MODEM["qelmar"])
    gw.card = Card(gw.root, "qelmar")
    back = gw.wait_event(1026, lambda d: d[2] == 1, start=start)
    assert back
    assert wait_for(lambda: gw.card.seen().count("ATI") == 2)
    assert gw.card.seen()[:4] == SETUP
    assert gw.wait_file("/var/at/hspa_sim_info", SIM_INFO)
    assert gw.wait_file("/var/umts_state.txt", "1\n")
