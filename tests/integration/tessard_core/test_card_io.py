"""The card's output: data and reports mixed, lines split across reads, garbage, a silent card, card loss."""
import signal
import time

from tessard_harness import wait_for

OK, ERROR = 2, 5


def test_report_between_data_and_result_stays_out_of_the_reply(up):
    up.card("rule AT+CSQ = +CSQ: 17,99\\n^RSSI:15\\n^BOOT:1,0\\nOK")
    reply = up.client.request("AT+CSQ", "+CSQ")
    assert reply.status == OK
    assert reply.text == "+CSQ: 17,99"


def test_data_line_holding_ok_is_data(up):
    up.card('rule AT+COPS? = +COPS: 0,0,"OK NET"\\nOK')
    assert up.client.request("AT+COPS?", "+COPS").text == '+COPS: 0,0,"OK NET"'


def test_cme_error_is_not_a_plain_error(up):
    # The transport's status 3 shows in the failed two-part send, which keeps it.
    up.card("rule AT+CMGS=* = +CME ERROR: 30")
    reply = up.client.request("AT+CMGS=1\r00\x1a", "+CMGS")
    assert reply.status == 3
    assert reply.text == "+CME ERROR: 30"


def test_lines_split_across_reads_arrive_whole(up):
    rig = up
    for split in ("1 5", "2 20", "7 30"):
        rig.card("split " + split)
        reply = rig.client.request("AT+CSQ", "+CSQ")
        assert reply.status == OK, split
        assert reply.text == "+CSQ: 20,99", split
    rig.card("split 0")


def test_cr_and_lf_in_separate_reads_end_one_line(up):
    rig = up
    rig.card("rule AT+SPLIT = raw:\\r\\n+SPLIT: 1\\r")
    rig.client.post(__import__("msgqueue").pack_request("AT+SPLIT", "+SPLIT", timeout=5))
    rig.card.wait_command("AT+SPLIT")
    time.sleep(0.3)
    rig.card("raw \\n\\r\\nOK\\r")
    time.sleep(0.3)
    rig.card("raw \\n")
    reply = rig.client.reply(8)
    assert reply.status == OK
    assert reply.text == "+SPLIT: 1"


def test_garbage_and_an_endless_line_do_not_hurt(up):
    rig = up
    rig.card("raw \\x00\\xff\\xfe\\x1b[0m junk\\r\\r\\n\\n\\n\\x07")
    rig.card("raw " + "Z" * 3000)
    rig.card("raw \\r\\n")
    rig.card("inject +UNKNOWN: 1")
    rig.card("inject > ")
    time.sleep(0.5)
    assert rig.running()
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert reply.status == OK
    assert reply.text == "+CSQ: 20,99"


def test_flood_of_unsolicited_output_is_drained(up):
    rig = up
    for i in range(40):
        rig.card("inject ^RSSI:%d" % (i % 31))
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert reply.status == OK and reply.text == "+CSQ: 20,99"


def test_silent_card_times_out_without_a_crash(up):
    rig = up
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK  # the echo is off
    rig.card("silent on")
    reply = rig.client.request("AT+CSQ", "+CSQ", timeout_ticks=2, wait=10)
    assert reply.status == ERROR
    assert rig.running()
    rig.card("silent off")


def test_card_loss_stops_pppd_and_textor_and_replug_brings_it_back(up):
    rig = up
    pppd = rig.start_fake("/var/at/pppd.pid")
    textor = rig.start_fake("/var/run/textor.pid")
    rig.client.drain_events()
    rig.card("unplug")
    assert pppd.wait(15) == -signal.SIGTERM
    assert textor.wait(5) == -signal.SIGTERM
    gone = rig.client.event(1026, timeout=10)
    assert gone is not None and gone.byte(6) == 0
    rig.wait_text("/var/at/umts_state", "2\n")
    rig.card("replug")
    back = rig.client.event(1026, timeout=15)
    assert back is not None and back.byte(6) == 1
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    assert rig.zombies() == []
