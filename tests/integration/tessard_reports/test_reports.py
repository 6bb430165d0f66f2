"""Unsolicited reports against the simulated card: events byte for byte, slots, queries, call diagnostics, the volume command."""
import struct

import msgqueue
from conftest import INT_ORDER, Textor, query, report_events
from tessard_harness import wait_for

OK, ERROR = 2, 5


def payload(*pairs, number=None, number_at=0, size=252):
    """An event's 252 bytes after its type: (documented offset, value) pairs,
    and a number text at its offset."""
    data = bytearray(size)
    for offset, value in pairs:
        data[offset - 4] = value
    if number:
        data[number_at - 4:number_at - 4 + len(number)] = number.encode()
    return bytes(data)


def cend(call_id, end_status, duration, cause):
    data = bytearray(payload((4, 1), (6, call_id), (7, end_status), (15, cause)))
    struct.pack_into(INT_ORDER + "I", data, 4, duration)   # offset 8, the daemon's byte order
    return bytes(data)


CALL_REPORTS = [
    ("RING", 2, payload((4, 1))),
    ('+CLIP: "13800138000",129,,,,0', 3, payload((4, 1), (6, 129), number="13800138000", number_at=8)),
    ("^ORIG:1,0", 4, payload((4, 1), (6, 1))),
    ("^CONF:1", 5, payload((4, 1), (6, 1))),
    ("^CONN:1,0", 6, payload((4, 1), (6, 1))),
    ("^CEND:1,25,104,16", 7, cend(1, 104, 25, 16)),
    ("^SIMST:1,0", 9, payload((4, 1), (6, 1))),
    ('+CCWA: "10086",129,1', 10, payload((4, 1), (38, 129), (39, 1), number="10086", number_at=6)),
    ("+CSSI: 5", 11, payload((4, 1), (6, 5))),
    ("+CSSU: 2", 12, payload((4, 1), (6, 2))),
]


def test_every_call_report_sends_its_event_byte_for_byte(up):
    rig = up
    for line, event_type, data in CALL_REPORTS:
        rig.card("inject " + line)
        ev = report_events(rig, event_type)[-1]
        assert ev.text == data, line
    # The call ended: the last report was ^CEND before ^SIMST.


def test_ignored_reports_send_no_event(up):
    rig = up
    for line in ("^BOOT:1,0", '+CMT: "+8613",,"24/01/01"', "CONNECT 7200", "+CREG: 1",
                 "^EARST", "+COLP: \"123\",129", '+CUSD: 0,"hi",15', "+UNKNOWN: 1",
                 "^CONN", "^CEND", "+CLIP", "^SIMST:"):
        rig.card("inject " + line)
    rig.card("inject RING")
    assert [ev.type for ev in report_events(rig, 2)] == [2]


def test_conn_sends_the_volume_command_with_or_without_fields(up):
    rig = up
    for line, events in (("^CONN:1,0", [6]), ("^CONN", [])):
        before = rig.card.commands().count("AT+CLVL=4")
        rig.card("inject " + line)
        rig.card.wait_command("AT+CLVL=4", before + 1)
        rig.card("inject RING")
        assert [ev.type for ev in report_events(rig, 2)] == events + [2], line
    rig.card("inject ^CEND:1,0,104,16")
    report_events(rig, 7)


def diagnostics(rig):
    with open(rig.out_path, "rb") as f:   # as written: CR LF kept
        out = f.read()
    return (out.count(b"\r\ncaller recv conf and ddsetex\r\n"),
            out.count(b"\r\ncalled recv conn and ddsetex\r\n"))


def test_conf_and_conn_diagnostics_follow_the_call(up):
    rig = up
    conf, conn = diagnostics(rig)
    # A placed call: ^CONF, then ^CONN.  Only the conf diagnostic.
    for line, event_type in (("^CONF:1", 5), ("^CONN:1,0", 6)):
        rig.card("inject " + line)
        report_events(rig, event_type)
    assert diagnostics(rig) == (conf + 1, conn)
    # A second ^CONN of the same call: nothing new.
    rig.card("inject ^CONN:1,0")
    report_events(rig, 6)
    assert diagnostics(rig) == (conf + 1, conn)
    # ^CEND re-arms the conn diagnostic: an answered call prints it once.
    for line, event_type in (("^CEND:1,5,104,16", 7), ("^CONN:1,0", 6), ("^CONN:1,0", 6)):
        rig.card("inject " + line)
        report_events(rig, event_type)
    assert diagnostics(rig) == (conf + 1, conn + 1)
    # A ^CEND without fields still ends the call; a ^CONF without fields
    # does not start one.
    for line in ("^CEND", "^CONF"):
        rig.card("inject " + line)
    rig.card("inject ^CONN:2,0")
    report_events(rig, 6)
    assert diagnostics(rig) == (conf + 1, conn + 2)
    rig.card("inject ^CEND:2,1,104,16")
    report_events(rig, 7)


def test_conn_during_a_request_gives_both_commands_their_answers(up):
    rig = up
    # The card reports the connection in the middle of a client's answer.
    rig.card("rule AT+ZVOL? = +ZVOL: 7\\n^CONN:1,0\\n+ZVOL: 8\\nOK")
    before = rig.card.commands().count("AT+CLVL=4")
    reply = rig.client.request("AT+ZVOL?", "+ZVOL")
    assert (reply.status, reply.text) == (OK, "+ZVOL: 7+ZVOL: 8")
    # The volume command goes out once the reply is on its way.
    rig.card.wait_command("AT+CLVL=4", before + 1)
    cmds = rig.card.commands()
    assert cmds.count("AT+CLVL=4") == before + 1
    assert cmds[cmds.index("AT+ZVOL?") + 1:].count("AT+CLVL=4") == 1
    assert [ev.type for ev in report_events(rig, 6)] == [6]
    # The volume command took its own OK: the next request gets its own.
    rig.card("rule AT+CLVL=4 = +CLVL: 4\\nOK")
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert (reply.status, reply.text) == (OK, "+CSQ: 20,99")
    # The same while the card is silent about the request for a moment.
    rig.card("rule AT+ZSLOW = raw:\\r\\n^CONN:1,0\\r\\n")
    rig.client.post(msgqueue.pack_request("AT+ZSLOW", "+ZSLOW", timeout=5))
    rig.card.wait_command("AT+ZSLOW")
    rig.card("inject +ZSLOW: 1\\nOK")
    reply = rig.client.reply(10)
    assert (reply.status, reply.text) == (OK, "+ZSLOW: 1")
    rig.card.wait_command("AT+CLVL=4", before + 2)
    cmds = rig.card.commands()
    assert cmds.index("AT+ZSLOW") < len(cmds) - 1 - cmds[::-1].index("AT+CLVL=4")
    assert rig.client.request("AT+CSQ", "+CSQ").text == "+CSQ: 20,99"
    rig.card("inject ^CEND:1,0,104,16")
    report_events(rig, 7)


def test_stored_reports_answer_their_query_kinds(up):
    rig = up
    for line, kind, prefix in (("^SRVST:2", 5, "^SRVST"), ("^MODE:5,4", 7, "^MODE"),
                               ("^DSFLOWRPT:0000001E,00000400,00100000,0000000000000200,"
                                "0000000140000000,0001F400,0003E800", 8, "^DSFLOWRPT")):
        rig.card("inject " + line)
        reply = wait_for(lambda: (lambda r: r if r.text == line else None)(query(rig, kind)),
                         10, "query kind %d to show %s" % (kind, line))
        assert (reply.status, reply.match_copy, reply.trailing) == (OK, prefix, 0)
        assert reply.raw[28 + 4 + 100 + len(line):] == bytes(2188 - 28 - 104 - len(line))


def test_two_signal_reports_leave_only_the_second(up):
    rig = up
    rig.card("inject ^RSSI:2\\n^RSSI:31")
    wait_for(lambda: query(rig, 2).text == "^RSSI:5", 10, "the second report's level")
    rig.card("inject ^RSSI:31\\n^RSSI:2")
    wait_for(lambda: query(rig, 2).text == "^RSSI:0", 10, "the second report's level")


def test_new_card_clears_the_slots_but_the_sms_list_and_the_signal(up):
    rig = up
    textor = Textor(rig)
    try:
        rig.card('inject ^SRVST:2\\n^MODE:5,4\\n^SMMEMFULL:"ME"\\n^RSSI:31\\n'
                 '^DSFLOWRPT:00000001,00000001\\n+CMTI: "SM",9')
        textor.wait_signals(1)
        wait_for(lambda: query(rig, 2).text == "^RSSI:5", 10, "the signal report")
        for kind in (3, 5, 7, 8):
            assert query(rig, kind).status == OK, kind
        rig.card("unplug")
        rig.wait_text("/var/umts_state.txt", "2\n", timeout=20)
        rig.card("replug")
        rig.wait_text("/var/umts_state.txt", "1\n", timeout=30)
        for kind in (3, 5, 7, 8):
            reply = query(rig, kind)
            assert reply is not None and reply.raw[28:] == bytes(2160), kind
        assert query(rig, 2).text == "^RSSI:5"
        reply = query(rig, 0)
        assert (reply.status, reply.text) == (OK, "SM,9;")
    finally:
        textor.stop()
