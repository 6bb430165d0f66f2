"""Short-message arrivals and the SIM storage check: the list, signal 48, the SMS program missing, storage full."""
from conftest import Textor, query, report_events
from tessard_harness import wait_for

OK, ERROR = 2, 5


def test_two_arrivals_are_listed_once(up):
    rig = up
    textor = Textor(rig)
    try:
        rig.card('inject +CMTI: "SM",1')
        rig.card('inject +CMTI: "SM",2')
        textor.wait_signals(2)
        reply = query(rig, 0)
        assert (reply.status, reply.text) == (OK, "SM,1;SM,2;")
        reply = query(rig, 0)
        assert (reply.status, reply.text) == (ERROR, "")
        # A status-report arrival goes on the same list; +CMT does not.
        rig.card('inject +CDSI: "SR",7')
        rig.card('inject +CMT: "+8613",,"24/01/01"')
        rig.card('inject +CMTI: "ME",3')
        textor.wait_signals(4)
        assert query(rig, 0).text == "SR,7;ME,3;"
        assert textor.signals() == 4
    finally:
        textor.stop()


def test_a_full_list_drops_the_entry_but_still_signals(up):
    rig = up
    textor = Textor(rig)
    try:
        # 204 entries of 10 characters make 2040: the 205th still goes on
        # (cut at 2048), the 206th is dropped.
        rig.card('burst 206 +CMTI: "SMSM",9999')
        textor.wait_signals(206, timeout=20)
        reply = query(rig, 0)
        assert reply.status == OK
        assert reply.text == "SMSM,9999;" * 204 + "SMSM,999"
    finally:
        textor.stop()


def test_no_sms_program_no_list(up):
    rig = up
    rig.card('inject +CMTI: "SM",5')
    rig.card("inject RING")   # a marker: the arrival was handled before it
    report_events(rig, 2)
    assert query(rig, 0).status == ERROR
    textor = Textor(rig)
    try:
        rig.card('inject +CMTI: "SM"')          # no index: ignored
        rig.card('inject +CMTI: "SM",6')
        textor.wait_signals(1)
        assert query(rig, 0).text == "SM,6;"
        assert textor.signals() == 1
    finally:
        textor.stop()


def test_storage_full_report_stays_until_the_sim_has_room(up):
    rig = up
    line = '^SMMEMFULL:"SM"'
    # 20 of 20 used: every query checks, and the report stays.
    rig.card("storage 20 20")
    rig.card("inject " + line)
    reply = wait_for(lambda: (lambda r: r if r.text == line else None)(query(rig, 3)), 10,
                     "the stored report")
    assert (reply.status, reply.match_copy) == (OK, "^SMMEMFULL")
    checks = rig.card.commands().count("AT+CPMS?")
    assert query(rig, 3).text == line
    assert rig.card.commands().count("AT+CPMS?") == checks + 1
    # 10 of 20: room again, the report is dropped for good.
    rig.card("storage 10 20")
    for _ in range(2):
        reply = query(rig, 3)
        assert (reply.status, reply.raw[28:]) == (0, bytes(2160))
    # The first storage is not the SIM: the report stays.
    rig.card('rule AT+CPMS? = +CPMS: "ME",1,20,"SM",1,20,"SM",1,20\\nOK')
    rig.card("inject " + line)
    wait_for(lambda: query(rig, 3).text == line, 10, "the stored report")
    assert query(rig, 3).text == line
    # A storage query that fails leaves it too.
    rig.card("rule AT+CPMS? = ERROR")
    assert query(rig, 3).text == line
    # A report of another storage is not checked at all.
    rig.card("clear")
    assert query(rig, 3).raw[28:] == bytes(2160)
    rig.card('inject ^SMMEMFULL:"ME"')
    wait_for(lambda: query(rig, 3).text == '^SMMEMFULL:"ME"', 10, "the ME report")
    checks = rig.card.commands().count("AT+CPMS?")
    assert query(rig, 3).text == '^SMMEMFULL:"ME"'
    assert rig.card.commands().count("AT+CPMS?") == checks


def test_a_report_during_the_storage_check_is_kept(up):
    rig = up
    rig.card("storage 10 20")
    rig.card('inject ^SMMEMFULL:"SM"\\nRING')
    report_events(rig, 2)   # the report before it is in its slot
    # The card answers the check with room, and a new full report inside
    # the answer: the check drops the report it checked, not the new one.
    rig.card('rule AT+CPMS? = ^SMMEMFULL:"SM",2\\n+CPMS: "SM",10,20,"SM",10,20,"SM",10,20\\nOK')
    reply = query(rig, 3)
    assert (reply.status, reply.text) == (OK, '^SMMEMFULL:"SM",2')
