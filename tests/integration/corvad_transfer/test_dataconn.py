"""Data connections: PORT, EPRT, PASV, EPSV, the passive port list, the
announced address, both families, and every way a connection fails."""
import ftplib
import random
import re
import socket

import pytest

from conftest import download, epsv, pasv, port_listener, recv_all
from corvad_server import DEADLINE

PAYLOAD = bytes(range(256)) * 4096 + b"tail"


@pytest.mark.parametrize("host, mode", [
    ("127.0.0.1", "pasv"), ("127.0.0.1", "active"),
    ("::1", "pasv"), ("::1", "active"),
    ("2001:db8:1::1", "pasv"), ("2001:db8:1::1", "active"),
])
def test_download_both_modes_both_families(site, host, mode):
    site.file("f.bin", PAYLOAD)
    f = site.ftp(host)
    f.set_pasv(mode == "pasv")  # ftplib uses EPSV/EPRT over IPv6
    got = []
    assert f.retrbinary("RETR f.bin", got.append).startswith("226")
    assert b"".join(got) == PAYLOAD
    f.quit()


@pytest.mark.parametrize("arg, reply", [
    ("127,0,0,1,4,1", "200 PORT 127.0.0.1:1025 OK"),
    ("192,0,2,99,4,1", "500 The given address is not yours."),
    ("127,0,0,1,4", "500 Syntax error."),
    ("127,0,0,1,4,1000", "500 Syntax error."),
    ("", "500 Syntax error."),
])
def test_port_replies(site, arg, reply):
    c = site.control()
    assert c.command("PORT " + arg) == [reply]


@pytest.mark.parametrize("value", ["yes", "Yes", "YES", "yesplease"])
def test_port_to_another_host_with_fxp(make_site, value):
    c = make_site('  ALLOW_FXP="%s"\n' % value).control()
    assert c.command("PORT 192,0,2,99,4,1") == ["200 PORT 192.0.2.99:1025 OK"]


def test_refused_port_keeps_the_passive_listener(site):
    site.file("f", b"kept")
    c = site.control()
    data = pasv(c)
    assert c.command("PORT 1,2") == ["500 Syntax error."]
    assert c.command("PORT 192,0,2,99,0,21") == ["500 The given address is not yours."]
    assert c.command("RETR f")[-1].startswith("150")
    assert recv_all(data) == b"kept"
    assert c.reply() == ["226 File transmission successful."]


@pytest.mark.parametrize("arg, reply", [
    ("|1|127.0.0.1|5282|", "200 EPRT 127.0.0.1:5282 OK"),
    ("|3|127.0.0.1|5282|", "522 Protocol unsupported, use (1)"),
    ("|1|", "500 Syntax error."),
    ("|1|192.0.2.99|5282|", "500 The given address is not yours."),
    ("|2|not-an-address|5282|", "500 Syntax error."),
    ("|1|127.0.0.1|70000|", "500 Syntax error."),
])
def test_eprt_replies(site, arg, reply):
    c = site.control()
    assert c.command("EPRT " + arg) == [reply]
    # The accepted EPRT is the positive reply recorded as negative.
    assert site.replied(2 if reply.startswith(("5", "200")) else 1, reply)


@pytest.mark.parametrize("host, command", [
    ("::1", "PORT 0,0,0,0,%d,%d"),
    ("::1", "EPRT |1|0.0.0.0|%d|"),
    ("127.0.0.1", "EPRT |2|::|%d|"),
])
def test_zero_address_of_the_other_family_is_not_the_client(site, host, command):
    # The control connection leaves the other family's client address all
    # zero; a zero target would reach a service of the server's own host.
    service = socket.socket(socket.AF_INET6)
    service.bind(("::", 0))  # IPv4 and IPv6
    service.listen(1)
    service.settimeout(0.3)
    p = service.getsockname()[1]
    arg = command % ((p // 256, p % 256) if command.startswith("PORT") else (p,))
    site.file("f", b"")
    c = site.control(host=host)
    assert c.command(arg) == ["500 The given address is not yours."]
    # Nothing was stored: the transfer tries the initial all-zero target.
    assert c.command("RETR f")[0].startswith("425-Unable to establish data connection.")
    with pytest.raises(socket.timeout):
        service.accept()
    service.close()


def test_port_after_eprt_goes_back_to_ipv4(make_site):
    site = make_site('  ALLOW_FXP="yes"\n')
    site.file("f", b"four")
    c = site.control()
    lst6 = socket.socket(socket.AF_INET6)
    lst6.bind(("::1", 0))
    lst6.listen(1)
    lst6.settimeout(0.5)
    assert c.command("EPRT |2|::1|%d|" % lst6.getsockname()[1])[-1].startswith("200 EPRT")
    lst = socket.socket()
    lst.bind(("127.0.0.1", 0))
    lst.listen(1)
    lst.settimeout(DEADLINE)
    p = lst.getsockname()[1]
    assert c.command("PORT 127,0,0,1,%d,%d" % (p // 256, p % 256))[-1].startswith("200 PORT")
    c.send("RETR f")
    conn, _ = lst.accept()
    assert c.reply()[-1] == "150 BINARY data connection established."
    assert recv_all(conn) == b"four"
    assert c.reply() == ["226 File transmission successful."]
    with pytest.raises(socket.timeout):
        lst6.accept()


def test_epsv_all_locks_out_the_others(site):
    site.file("f", b"x")
    c = site.control()
    data = epsv(c, arg="ALL")
    for cmd in ("PASV", "PORT 127,0,0,1,4,1", "EPRT |1|127.0.0.1|1025|"):
        assert c.command(cmd) == ["500 EPSV ALL has been called."]
    assert c.command("RETR f")[-1].startswith("150")
    assert recv_all(data) == b"x"
    assert c.reply()[-1].startswith("226")
    data = epsv(c)  # EPSV itself keeps working
    data.close()


@pytest.mark.parametrize("arg, reply", [
    ("3", "522 Protocol unsupported, use (1)"),
    ("x", "500 Syntax error."),
])
def test_epsv_refusals(site, arg, reply):
    assert site.control().command("EPSV " + arg) == [reply]


@pytest.mark.parametrize("host, arg", [("127.0.0.1", "1"), ("::1", "2"), ("::1", None), ("127.0.0.1", None)])
def test_epsv_families(site, host, arg):
    site.file("f", b"fam")
    c = site.control(host=host)
    data = epsv(c, host=host, arg=arg)
    c.command("RETR f")
    assert recv_all(data) == b"fam"
    assert c.reply()[-1].startswith("226")


def hold_run(count):
    """`count` consecutive ports, each held by a listener of this test.  The
    run is searched below the ephemeral range, where client connections do
    not take ports, from a random start, and taken only when all of its
    ports are free: nothing else in the namespace (a test running beside
    this one, a port still in TIME_WAIT) can make it fail."""
    rng = random.Random()
    for _ in range(200):
        base = rng.randrange(10000, 30000)
        held = []
        try:
            for port in range(base, base + count):
                s = socket.socket()
                held.append(s)
                s.bind(("0.0.0.0", port))
                s.listen(1)
            return base, held
        except OSError:
            for s in held:
                s.close()
    pytest.fail("no run of %d free ports" % count)


def test_passive_ports_busy_and_free(make_site):
    base, held = hold_run(2)
    site = make_site('  PASSIVE_PORTS="%d-%d"\n' % (base, base + 1))
    c = site.control()
    assert c.command("PASV") == ["425 Error: Unable to bind data socket."]
    held.pop().close()
    reply = c.command("PASV")[-1]
    assert reply.endswith(",%d,%d)" % ((base + 1) // 256, (base + 1) % 256)), reply
    held[0].close()


def test_passive_ports_in_list_order(make_site):
    first, held = hold_run(1)
    # The second item: a range whose two ports are free.  Listening sockets
    # that never connected leave no TIME_WAIT behind.
    second, free = hold_run(2)
    site = make_site('  PASSIVE_PORTS="%d,%d-%d"\n' % (first, second, second + 1))
    site.file("f", b"order")
    for s in free:
        s.close()
    c = site.control()
    assert c.command("PASV")[-1].endswith(",%d,%d)" % (second // 256, second % 256))
    # The port serves again at once for the next listener.
    for _ in range(3):
        data = pasv(c)
        c.command("RETR f")
        assert recv_all(data) == b"order"
        assert c.reply()[-1].startswith("226")
    held[0].close()


def test_override_ip(make_site):
    c = make_site('  OVERRIDE_IP="203.0.113.9"\n').control()
    assert re.match(r"227 Entering Passive Mode \(203,0,113,9,\d+,\d+\)$", c.command("PASV")[-1])


def test_unusable_override_ip_changes_nothing(make_site):
    site = make_site('  OVERRIDE_IP="gateway.example"\n')
    c = site.control()
    reply = c.command("PASV")[-1]
    assert reply.startswith("5"), reply
    # Still no target: the transfer tries the all-zero active target.
    site.file("f", b"")
    assert c.command("RETR f")[0].startswith("425-Unable to establish data connection.")


def test_pasv_on_ipv6_control_shows_zeros_with_fxp(make_site):
    c = make_site('  ALLOW_FXP="yes"\n').control(host="::1")
    assert re.match(r"227 Entering Passive Mode \(0,0,0,0,\d+,\d+\)$", c.command("PASV")[-1])


def test_two_transfers_after_one_pasv(site):
    site.file("f", b"once")
    c = site.control()
    body, replies = download(c, "f")
    assert body == b"once"
    assert c.command("RETR f") == ["425-Unable to accept data connection.", "425 Bad file descriptor."]
    assert c.command("NOOP")[-1].startswith("200")  # the session goes on


def test_no_target_set(site):
    site.file("f", b"")
    c = site.control()
    reply = c.command("RETR f")
    assert reply[0] == "425-Unable to establish data connection."
    assert reply[1].startswith("425 ")


def test_unused_listener_is_closed_by_the_next_choice(site):
    c = site.control()
    first = int(c.command("EPSV")[-1].split("|||")[1].rstrip("|)"))
    c.command("PASV")
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", first), timeout=DEADLINE)


def test_passive_listener_takes_only_the_client(site):
    site.file("f", b"mine")
    c = site.control()
    reply = c.command("PASV")[-1]
    n = [int(x) for x in re.search(r"\((.*)\)", reply).group(1).split(",")]
    port = n[4] * 256 + n[5]
    c.send("RETR f")
    for _ in range(3):
        thief = socket.socket()
        thief.bind(("198.51.100.7", 0))  # another host of this network
        thief.settimeout(DEADLINE)
        thief.connect(("127.0.0.1", port))
        assert thief.recv(100) == b""  # dropped unread
        thief.close()
    data = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
    assert c.reply()[-1].startswith("150")
    assert recv_all(data) == b"mine"
    assert c.reply()[-1].startswith("226")
    # However many come, the log gets one line.
    assert site.log().count("]: Refused a data connection from another host.\n") == 1


def test_dataport20(make_site):
    site = make_site('  DATAPORT20="yes"\n')
    site.file("f", b"twenty")
    c = site.control()
    lst = port_listener(c)
    c.send("RETR f")
    conn, peer = lst.accept()
    assert peer[1] == 20
    assert c.reply()[-1].startswith("150")
    assert recv_all(conn) == b"twenty"
    assert c.reply()[-1].startswith("226")


def test_ftplib_passive_listing_and_active_store(site):
    site.file("d/a.txt", b"a")
    f = site.ftp()
    f.set_pasv(False)
    f.storbinary("STOR d/b.txt", __import__("io").BytesIO(b"bee"))
    f.set_pasv(True)
    assert sorted(f.nlst("d")) == ["a.txt", "b.txt"]
    assert site.read("d/b.txt") == b"bee"
    with pytest.raises(ftplib.error_perm):
        f.sendcmd("EPSV 7")


def test_control_timer_runs_while_waiting_for_the_data_connection(make_site):
    site = make_site('  CONTROL_TIMEOUT="1"\n')
    site.file("f", b"never")
    c = site.control()
    c.command("PASV")
    c.send("RETR f")  # the client never connects
    assert c.reply() == ["421 Kicked from the server due to control connection timeout."]
    assert c.closed()
