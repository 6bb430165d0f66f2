"""The request service: every request type and message type, replies, wake-ups and response files."""
import os
import time

import msgqueue
from tessard_harness import wait_for

OK, CME, CMS, ERROR, NOT_SUPPORTED = 2, 3, 4, 5, 8


def no_reply(rig, seconds=1.5):
    return rig.client.reply(timeout=seconds) is None


def test_send_and_collect_returns_the_data_lines(up):
    reply = up.client.request("AT+CSQ", "+CSQ")
    assert reply.status == OK
    assert reply.text == "+CSQ: 20,99"
    assert reply.msg_type == 5
    assert up.card.commands().count("AT+CSQ") == 1


def test_requests_wait_until_the_echo_is_off(up):
    up.client.request("AT+CSQ", "+CSQ")
    cmds = up.card.commands()
    assert cmds.index("ATE0") < cmds.index("AT+CSQ")


def test_failed_send_is_answered_with_status_5(up):
    up.card("rule AT+CPIN? = +CME ERROR: 10")
    reply = up.client.request("AT+CPIN?", "+CPIN")
    assert reply.status == ERROR
    assert reply.text == "+CME ERROR: 10"


def test_time_out_is_answered_with_status_5(up):
    up.card("rule AT+SLOW =")
    start = time.monotonic()
    reply = up.client.request("AT+SLOW", "+SLOW", timeout_ticks=2, wait=10)
    assert reply.status == ERROR
    assert 1.5 <= time.monotonic() - start <= 6


def test_message_listing_is_refused_unsent(up):
    reply = up.client.request("AT+CMGL=4", "+CMGL")
    assert reply.status == ERROR
    assert "AT+CMGL=4" not in up.card.commands()


def test_requester_is_woken_only_when_it_names_its_pid(up):
    reply = up.client.request("AT+CSQ", "+CSQ", wake=True)
    assert reply.status == OK and reply.woken
    before = msgqueue._Wakeups.count
    reply = up.client.request("AT+CSQ", "+CSQ", pid=0)
    assert reply.status == OK
    time.sleep(0.5)
    assert msgqueue._Wakeups.count == before


def test_collect_only_sends_nothing_and_gets_no_reply(up):
    rig = up
    before = len(rig.card.commands())
    rig.card("inject +CSQ: 11,99")
    rig.client.post(msgqueue.pack_request("", "+CSQ", req_type=1, timeout=1))
    assert no_reply(rig)
    assert len(rig.card.commands()) == before or \
        all(c in ("AT^SYSINFO", "AT+CLIP=1", "AT+COPS=3,2,,", "ATE0")
            for c in rig.card.commands()[before:])
    assert rig.client.request("AT+CSQ", "+CSQ").text == "+CSQ: 20,99"


def test_report_store_and_query(up):
    rig = up
    rig.client.post(msgqueue.pack_request("", "", req_type=3,
                                          response=(OK, "^PPPD", "^PPPD: up 10.0.0.1")))
    assert no_reply(rig)
    reply = rig.client.request("", "", req_type=2, query_index=12)
    assert reply.status == OK
    assert reply.match_copy == "^PPPD"
    assert reply.text == "^PPPD: up 10.0.0.1"
    # A record of another kind is not stored.
    rig.client.post(msgqueue.pack_request("", "", req_type=3,
                                          response=(OK, "^OTHER", "overwritten")))
    assert no_reply(rig)
    assert rig.client.request("", "", req_type=2, query_index=12).text == "^PPPD: up 10.0.0.1"


def test_queries_of_empty_and_unknown_kinds_answer_zero_records(up):
    # Kinds whose slot nothing writes: all zero, status 0.
    for kind in (1, 4, 6, 10, 11, 13, 14):
        reply = up.client.request("", "", req_type=2, query_index=kind)
        assert reply is not None, kind
        assert reply.status == 0 and reply.text == "" and reply.match_copy == "", kind
        assert reply.raw[28:] == bytes(len(reply.raw) - 28), kind
    # Kinds outside 0 to 14: all zero but the status, 1 (0 would read as
    # "card gone").
    for kind in (15, -1, 99):
        reply = up.client.request("", "", req_type=2, query_index=kind)
        assert reply is not None, kind
        assert reply.status == 1, kind
        assert reply.raw[32:] == bytes(len(reply.raw) - 32), kind


def test_unknown_request_type_is_answered_with_status_8(up):
    reply = up.client.request("AT+CSQ", "+CSQ", req_type=7)
    assert reply.status == NOT_SUPPORTED
    assert reply.trailing == 0
    assert "AT+CSQ" not in up.card.commands()


def test_message_type_8_announces_the_result_as_an_event(up):
    rig = up
    rig.client.drain_events()
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ"), msg_type=8)
    ev = rig.client.event(1, timeout=10)
    assert ev is not None
    assert (ev.byte(4), ev.byte(5), ev.byte(6)) == (1, 1, 0)
    assert ev.text[3:] == bytes(len(ev.text) - 3)
    assert no_reply(rig, 0.5)
    rig.card("rule AT+BAD = ERROR")
    rig.client.post(msgqueue.pack_request("AT+BAD", "+BAD"), msg_type=8)
    ev = rig.client.event(1, timeout=10)
    assert (ev.byte(4), ev.byte(5)) == (1, 0)
    assert "report. ret:0,MatchStr[+BAD]" in rig.output()


def test_message_type_9_is_dropped(up):
    rig = up
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ"), msg_type=9)
    assert no_reply(rig)
    assert "AT+CSQ" not in rig.card.commands()
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK


def test_sms_send_is_written_in_two_parts(up):
    reply = up.client.request("AT+CMGS=18\r0011000B916407281553F80000AA05E8329BFD06\x1a",
                              "+CMGS")
    assert reply.status == OK
    assert reply.text == "+CMGS: 1"
    cmds = up.card.commands()
    assert "AT+CMGS=18" in cmds
    assert "PDU 0011000B916407281553F80000AA05E8329BFD06" in cmds


def test_sms_send_keeps_the_transport_status(up):
    up.card("rule AT+CMGW=* = +CMS ERROR: 322")
    reply = up.client.request("AT+CMGW=18\r00110000\x1a", "+CMGW")
    assert reply.status == CMS
    assert reply.text == "+CMS ERROR: 322"


def test_file_mode_writes_the_response_file(up):
    rig = up
    os.makedirs(rig.path("/tmp/atrsp"))
    rig.card('rule AT^PNN=? = ^PNN: 1,"Net"\\n^PNN: 2,"Other"\\nOK')
    reply = rig.client.request("AT^PNN=?", "^PNN:", file_mode=1)
    assert reply.status == OK
    path = rig.path("/tmp/atrsp/PNN:")
    assert reply.text == path
    with open(path, "rb") as f:
        assert f.read() == b'^PNN: 1,"Net"\r\n^PNN: 2,"Other"\r\n'
    assert os.stat(path).st_mode & 0o777 == 0o644 & ~current_umask()
    rig.card("rule AT^PNN=? = ^PNN: 3\\nERROR")
    assert rig.client.request("AT^PNN=?", "^PNN:", file_mode=1).status == ERROR
    assert not rig.exists("/tmp/atrsp/PNN:")


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_file_mode_refuses_names_outside_the_directory(up):
    rig = up
    os.makedirs(rig.path("/tmp/atrsp"))
    for match in ("+../../var/at/x", "+..", "+.", "+a/b"):
        reply = rig.client.request("AT+X=1", match, file_mode=1)
        assert reply.status == ERROR, match
    # An SMS write keeps the transport's status, and is not sent either.
    reply = rig.client.request("AT+CMGW=18\r00110000\x1a", "+../x", file_mode=1)
    assert reply.status == NOT_SUPPORTED
    assert rig.client.request("AT+CSQ", "+CSQ").text.startswith("+CSQ: ")
    assert "AT+X=1" not in rig.card.commands()
    assert "AT+CMGW=18" not in rig.card.commands()
    assert sorted(os.listdir(rig.path("/tmp/atrsp"))) == []
    assert not rig.exists("/var/at/x")


def test_file_mode_does_not_follow_a_symbolic_link(up):
    rig = up
    os.makedirs(rig.path("/tmp/atrsp"))
    os.symlink(rig.path("/var/at/victim"), rig.path("/tmp/atrsp/PNN:"))
    rig.card("rule AT^PNN=? = ^PNN: 1\\nOK")
    reply = rig.client.request("AT^PNN=?", "^PNN:", file_mode=1, timeout_ticks=1, wait=8)
    assert reply.status == ERROR
    assert not rig.exists("/var/at/victim")


def test_file_mode_without_its_response_file_fails_at_the_final_result(up):
    # The folder is there, but the file cannot be made in it (a folder of
    # that name): the command still ends at its own "OK", long before its
    # 30-tick time-out, fails, and leaves nothing for the next command.
    rig = up
    os.makedirs(rig.path("/tmp/atrsp/PNN:"))
    rig.card('rule AT^PNN=? = ^PNN: 1,"Net"\\n^PNN: 2,"Other"\\nOK')
    reply = rig.client.request("AT^PNN=?", "^PNN:", file_mode=1, timeout_ticks=30, wait=15)
    assert reply is not None
    assert reply.status == ERROR
    assert reply.text == ""
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert reply.status == OK
    assert reply.text == "+CSQ: 20,99"
    assert os.path.isdir(rig.path("/tmp/atrsp/PNN:"))


def test_requests_are_served_in_order_one_per_turn(up):
    rig = up
    for i in range(5):
        rig.card("rule AT+N%d = +N%d: %d\\nOK" % (i, i, i))
        rig.client.post(msgqueue.pack_request("AT+N%d" % i, "+N%d" % i, seq=i))
    texts = [rig.client.reply(10).text for _ in range(5)]
    assert texts == ["+N%d: %d" % (i, i) for i in range(5)]


def test_request_without_signal_is_served_after_a_tick(up):
    rig = up
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ"), signal_daemon=False)
    reply = rig.client.reply(5)
    assert reply is not None and reply.status == OK


def test_full_reply_queue_loses_replies_but_not_the_daemon(up):
    rig = up
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    # Nobody reads the replies meanwhile: the reply queue fills up.
    for i in range(12):
        rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ", seq=i))
        wait_for(lambda: msgqueue.queue_count(rig.client.queue("r")) == 0, 10,
                 "the daemon to take request %d" % i)
    rig.card.wait_command("AT+CSQ", count=13)
    replies = []
    while True:
        reply = rig.client.reply(1.0)
        if reply is None:
            break
        replies.append(reply)
    assert 1 <= len(replies) < 12
    assert rig.running()
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK


def test_removed_request_queue_ends_the_service_but_not_the_polls(up):
    rig = up
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    msgqueue.remove_queue(rig.client.queue("r"))
    before = rig.card.commands().count("AT^SYSINFO")
    rig.signal(42)
    wait_for(lambda: rig.card.commands().count("AT^SYSINFO") > before, 5, "a poll")
    assert rig.running()
    rig.signal(15)
    assert rig.wait_exit() == 0
