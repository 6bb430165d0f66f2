"""The card simulator: its ports, driver files, answers, control commands and log."""
import os
import termios

import pytest

import cardsim


def at_port(root, n=2):
    return os.path.join(root, "dev", "ttyUSB%d" % n)


def read_file(path):
    with open(path) as f:
        return f.read()


@pytest.mark.parametrize("kind,vendor_word,mapped", [
    ("qelmar", "Qelmar", True),
    ("qelmar-cdma", "Qelmar", True),
    ("zte-mf", "ZTE", True),
    ("zte-hspa", "ZTE", True),
    ("bandluxe", "Bandluxe", True),
    ("tdscdma", "TD-SCDMA", True),
    ("unknown", "Qelmar", False),
])
def test_driver_files_and_ports_of_each_kind(root, card_factory, kind, vendor_word, mapped):
    card_factory(kind)
    usbmodem = read_file(os.path.join(root, "proc", "UsbModem"))
    assert vendor_word in usbmodem
    vendor_line = [l for l in usbmodem.splitlines() if "Vendor" in l][0]
    assert len(vendor_line) <= 63 and len(usbmodem) <= 255
    assert "Usb-Serial Port Num:0" not in usbmodem
    port_map = read_file(os.path.join(root, "proc", "proc_user_umts"))
    if mapped:
        assert port_map == "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n"
    else:
        assert "pcui:" not in port_map
    for n in range(3):
        link = at_port(root, n)
        assert os.path.islink(link)
        assert os.readlink(link).startswith("/dev/pts/")


def test_answers_on_a_real_terminal_with_echo_until_ate0(root, card_factory, terminal):
    card = card_factory("qelmar")
    tty = terminal(at_port(root))
    tty.send("AT\r")
    assert tty.read_until("OK\r\n") == "AT\r\r\nOK\r\n"
    tty.send("ATE0\r")
    tty.read_until("OK\r\n")
    tty.send("AT+CSQ\r")
    assert tty.read_until("OK\r\n") == "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"
    tty.send("AT+NOSUCH\r")
    assert tty.read_until("ERROR\r\n") == "\r\nERROR\r\n"
    assert card.commands() == ["AT", "ATE0", "AT+CSQ", "AT+NOSUCH"]
    assert card.commands("ttyUSB2") == card.commands()


def test_no_echo_option_and_echo_control(root, card_factory, terminal):
    card = card_factory("qelmar", "--no-echo")
    tty = terminal(at_port(root))
    tty.send("AT\r")
    assert tty.read_until("OK\r\n") == "\r\nOK\r\n"
    card("echo on")
    tty.send("AT\r")
    assert tty.read_until("OK\r\n") == "AT\r\r\nOK\r\n"


def test_every_port_answers_and_logs_its_name(root, card_factory, terminal):
    card = card_factory("unknown", "--no-echo")
    for n in range(3):
        tty = terminal(at_port(root, n))
        tty.send("AT^GETPORTMODE\r")
        text = tty.read_until("OK\r\n")
        assert "MDM:0" in text and "DIAG:1" in text and "PCUI:2" in text
    assert [p for p, _ in cardsim.read_log(card.log_path)] == ["ttyUSB0", "ttyUSB1", "ttyUSB2"]


def test_identification_answers_carry_model_and_identity(root, card_factory, terminal):
    card_factory("qelmar-cdma", "--no-echo")
    tty = terminal(at_port(root))
    tty.send("ATI\r")
    text = tty.read_until("OK\r\n")
    assert "Model: EC1261\r\n" in text and "Revision: " in text and "IMEI: " in text
    assert text.index("Model:") < text.index("Revision:") < text.index("IMEI:")
    tty.send("AT^DSN\r")
    assert "^DSN:80A1B2C3,0" in tty.read_until("OK\r\n")


@pytest.mark.parametrize("kind,command,ready,down", [
    ("qelmar", "AT^SYSINFO", "^SYSINFO:2,3,0,5,1,,4", "^SYSINFO:0,0,0,0,255,,0"),
    ("zte-hspa", "AT+SSND?", "+SSND: HSPA", "+SSND: NO SERV"),
    ("zte-mf", "AT$QCPINSTAT?", "$QCPINSTAT: READY", "$QCPINSTAT: ABSENT"),
    ("bandluxe", "AT$SYSMODE", "$SYSMODE: WCDMA", "$SYSMODE: NO SERVICE"),
])
def test_status_answers_follow_the_service_state(root, card_factory, terminal, kind, command, ready, down):
    card = card_factory(kind, "--no-echo")
    tty = terminal(at_port(root))
    tty.send(command + "\r")
    assert ready in tty.read_until("OK\r\n")
    card("service nosim")
    tty.send(command + "\r")
    assert down in tty.read_until("OK\r\n")


def test_pin_is_asked_for_checked_and_counted(root, card_factory, terminal):
    card = card_factory("qelmar", "--no-echo", "--pin", "1234")
    tty = terminal(at_port(root))
    tty.send("AT^CPIN?\r")
    assert "^CPIN: SIM PIN,3,10,3,10,3" in tty.read_until("OK\r\n")
    tty.send('AT^CPIN="0000"\r')
    assert tty.read_until("\r\n+CME ERROR: 16\r\n")
    tty.send("AT+ZPINPUK=?\r")
    assert "+ZPINPUK: 2,10" in tty.read_until("OK\r\n")
    tty.send('AT+CPIN="1234"\r')
    tty.read_until("\r\nOK\r\n")
    tty.send("AT+CPIN?\r")
    assert "+CPIN: READY" in tty.read_until("OK\r\n")
    card("pin on 4321 0")
    tty.send('AT+CPIN="4321"\r')
    tty.read_until("+CME ERROR: 12\r\n")


def test_rules_once_script_and_clear(root, card_factory, terminal, tmp_path):
    card = card_factory("qelmar", "--no-echo")
    tty = terminal(at_port(root))
    card(r"rule AT+CSQ = +CSQ: 7,99\nOK")
    card(r"once AT+CSQ = +CME ERROR: 30")
    card(r"rule AT+CPMS=* = +CPMS: 1,50,1,50,1,50\nOK")
    card("rule AT+SILENT =")
    card(r"rule AT+RAW = raw:\r\n+RAW: 1\r\n\r\nOK\r\n")
    tty.send("AT+CSQ\r")
    assert tty.read_until("30\r\n") == "\r\n+CME ERROR: 30\r\n"
    tty.send("AT+CSQ\r")
    assert "+CSQ: 7,99" in tty.read_until("OK\r\n")
    tty.send('AT+CPMS="SM","SM","SM"\r')
    assert "+CPMS: 1,50" in tty.read_until("OK\r\n")
    tty.send("AT+RAW\r")
    assert tty.read_until("OK\r\n") == "\r\n+RAW: 1\r\n\r\nOK\r\n"
    tty.send("AT+SILENT\r")
    assert tty.quiet_for(0.3)
    script = tmp_path / "card.rules"
    script.write_text("# a comment\n\nAT+CSQ = +CSQ: 31,99\\nOK\n= OK\n")
    card("script %s" % script)
    tty.send("AT+CSQ\r")
    assert "+CSQ: 31,99" in tty.read_until("OK\r\n")
    card("clear")
    tty.send("AT+CSQ\r")
    assert "+CSQ: 20,99" in tty.read_until("OK\r\n")
    with pytest.raises(RuntimeError):
        card("rule no separator")
    with pytest.raises(RuntimeError):
        card("frobnicate")


def test_inject_and_raw_output(root, card_factory, terminal):
    card = card_factory("qelmar", "--no-echo")
    tty = terminal(at_port(root))
    card('inject +CMTI: "SM",3')
    assert tty.read_until('3\r\n') == '\r\n+CMTI: "SM",3\r\n'
    card(r"raw \xff\x00garbage\r")
    assert tty.read_until("garbage\r") == "\xff\x00garbage\r"


def test_split_output_arrives_in_pieces(root, card_factory, terminal):
    card = card_factory("qelmar", "--no-echo")
    tty = terminal(at_port(root))
    card("split 1 100")
    tty.send("AT\r")
    assert tty.read_until("OK\r\n") == "\r\nOK\r\n"
    # One byte every 100 ms: the reader sees several reads, and the CR that
    # starts the answer comes alone (unless this process stalls that long).
    assert len(tty.reads) >= 3
    assert tty.reads[0] == b"\r"


def test_silent_card_logs_but_answers_nothing(root, card_factory, terminal):
    card = card_factory("qelmar")
    tty = terminal(at_port(root))
    card("silent on")
    tty.send("AT\r")
    assert tty.quiet_for(0.3)
    assert card.commands() == ["AT"]
    card("silent off")
    tty.send("AT\r")
    tty.read_until("OK\r\n")


def test_delay_holds_the_answer_back(root, card_factory, terminal):
    card = card_factory("qelmar", "--no-echo")
    tty = terminal(at_port(root))
    card("delay 400")
    tty.send("AT\r")
    assert tty.quiet_for(0.1)
    tty.read_until("OK\r\n")


def test_sms_send_gets_a_prompt_then_takes_the_pdu(root, card_factory, terminal):
    card = card_factory("qelmar", "--no-echo")
    tty = terminal(at_port(root))
    tty.send("AT+CMGS=18\r0011000B916407281553F80000AA0AE8329BFD4697D9EC37\x1a\r")
    text = tty.read_until("OK\r\n")
    assert text.startswith("\r\n> ") and "+CMGS: 1" in text
    assert card.commands() == ["AT+CMGS=18", "PDU 0011000B916407281553F80000AA0AE8329BFD4697D9EC37"]


def test_unplug_removes_ports_and_files_and_replug_restores_them(root, card_factory, terminal):
    card = card_factory("zte-mf", "--no-echo")
    tty = terminal(at_port(root))
    files = [os.path.join(root, "proc", f) for f in ("UsbModem", "proc_user_umts")]
    card("unplug")
    assert not any(os.path.lexists(p) for p in files)
    assert not any(os.path.lexists(at_port(root, n)) for n in range(3))
    assert "plugged=0" in card("status")
    # The open port reads as gone: end of file, and writes fail.
    with pytest.raises(EOFError):
        tty.read_until("never")
    with pytest.raises(OSError):
        tty.send("AT\r")
    with pytest.raises(RuntimeError):
        card("inject RING")
    card("replug")
    assert all(os.path.exists(p) for p in files)
    assert "pcui:ttyUSB2" in read_file(files[1])
    tty2 = terminal(at_port(root))
    tty2.send("AT\r")
    tty2.read_until("OK\r\n")


def test_termios_reports_what_the_opener_set(root, card_factory, terminal):
    card = card_factory("qelmar")
    lflag = int(card("termios").split("lflag=")[1], 16)
    assert lflag & termios.ICANON and lflag & termios.ECHO    # a fresh port is cooked
    terminal(at_port(root))
    fields = dict(kv.split("=") for kv in card("termios").split()[1:])
    assert int(fields["lflag"], 16) & (termios.ICANON | termios.ECHO) == 0
    assert int(fields["oflag"], 16) == 0
    assert int(fields["iflag"], 16) & termios.ICRNL == 0


def test_cooked_terminal_echo_is_not_taken_for_commands(root, card_factory, terminal):
    # Before the daemon sets raw mode the terminal echoes the card's own output
    # back to it; the card must not answer that (it would answer forever).
    card = card_factory("qelmar")
    tty = terminal(at_port(root), raw=False)
    tty.send("AT\r\n")
    assert tty.read_until("OK\n\n") == "\n\nOK\n\n"    # the terminal turned CR into LF
    assert tty.quiet_for(0.3)
    assert card.commands() == ["AT"]


def test_quit_removes_everything(root, card_factory):
    card = card_factory("qelmar")
    card("quit")
    card.proc.wait(10)
    assert not os.path.lexists(at_port(root))
    assert not os.path.lexists(os.path.join(root, "proc", "UsbModem"))
    assert not os.path.exists(card.control_path)


def test_terminate_cleans_up_too(root, card_factory):
    card = card_factory("qelmar")
    card.proc.terminate()
    assert card.proc.wait(10) == 0
    assert not os.path.lexists(at_port(root))
