"""A card that misbehaves: it stops reading, sends NUL bytes or endless lines,
turns its echo back on, or hides result texts inside its reports.  None of it
may stall the daemon or cost the answer of a command."""
from conftest import after_a_timer_poll, wait_all_read

OK, ERROR = 2, 5


def test_report_lines_holding_result_texts_leave_the_answer_whole(up):
    rig = up
    for report in ('+CUSD: 0,"TOKEN",15', '+CLIP: "5551234",129,,,"BOOKER"', "^MODE:5,ERRORS",
                   "^CEND:1,0,104,NO CARRIER"):
        rig.card("rule AT+CSQ = %s\\n+CSQ: 17,99\\nOK" % report)
        reply = rig.client.request("AT+CSQ", "+CSQ")
        assert (reply.status, reply.text) == (OK, "+CSQ: 17,99"), report


def test_a_line_without_end_from_before_stays_out_of_the_answer(up):
    rig = up
    rig.card("raw " + "x" * 10000)
    wait_all_read(rig)
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert (reply.status, reply.text) == (OK, "+CSQ: 20,99")


def test_nul_bytes_from_the_card_are_dropped_and_the_rest_kept(up):
    rig = up
    for answer, text in (("\\r\\n+NUL: 1\\x00\\r\\n\\r\\nOK\\r\\n", "+NUL: 1"),
                         ("\\x00\\r\\n+NUL: \\x002\\r\\n\\x00\\r\\nOK\\x00\\r\\n", "+NUL: 2")):
        rig.card("rule AT+NUL = raw:" + answer)
        reply = rig.client.request("AT+NUL", "+NUL")
        assert (reply.status, reply.text) == (OK, text), answer


def test_echo_switched_on_later_is_not_part_of_the_answer(up):
    rig = up
    rig.card("echo on")
    rig.card("rule ATI = Model: E1750\\nOK")
    replies = [rig.client.request(cmd, match) for cmd, match in (("AT+CSQ", "+CSQ"), ("ATI", "Model"))]
    assert [(r.status, r.text) for r in replies] == [(OK, "+CSQ: 20,99"), (OK, "Model: E1750")]


def test_an_answer_that_comes_after_its_time_out_is_not_the_next_answer(up):
    rig = up
    # The card answers 6 s late: after the request's 3 ticks, and after the
    # next request has gone out.  It answers in order, so the next answer
    # follows the late one.
    rig.card("delay 6000")
    late = rig.client.request("AT+CSQ", "+CSQ", timeout_ticks=3)
    assert late is not None and late.status == ERROR
    rig.card("delay 0")
    rig.card('rule AT+COPS? = +COPS: 0,0,"NET"\\nOK')
    reply = rig.client.request("AT+COPS?", "+COPS", timeout_ticks=10)
    assert (reply.status, reply.text) == (OK, '+COPS: 0,0,"NET"')
    assert (rig.client.request("AT+CSQ", "+CSQ").text) == "+CSQ: 20,99"


def test_request_time_outs_are_capped_at_180_ticks(up):
    rig = up
    for asked, used in ((10 ** 9, 180), (181, 180), (180, 180), (7, 7), (0, 30)):
        reply = rig.client.request("AT+CSQ", "+CSQ", timeout_ticks=asked, wait=10)
        assert reply is not None, asked
        assert (reply.status, reply.timeout) == (OK, used), asked


def test_a_card_that_stops_reading_does_not_stop_the_daemon(up):
    rig = up
    after_a_timer_poll(rig)
    rig.card("reading off")
    # The write waits for room as long as the request's time-out, then the
    # request fails (a failed send is answered with status 5).
    reply = rig.client.request("AT+CSQ", "+CSQ", timeout_ticks=2, wait=8)
    assert reply is not None and reply.status == ERROR
    assert rig.running()
    rig.card("reading on")
    reply = rig.client.request("AT+CSQ", "+CSQ", wait=40)
    assert (reply.status, reply.text) == (OK, "+CSQ: 20,99")
