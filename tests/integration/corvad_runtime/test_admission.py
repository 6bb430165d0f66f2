"""Admission in the listening modes: the session cap and the LAN/WAN rule."""
import ftplib
import os
import socket
import subprocess

import pytest

from corvad_server import ControlClient, wait_until


def admitted(host, port, source=None):
    """True when the server greets, False when it closes at once."""
    with ControlClient(host, port, source=source) as c:
        raw = c.raw_line()
        return raw.startswith(b"220")


def session_pids(listener):
    with open("/proc/%d/task/%d/children" % (listener.pid, listener.pid)) as f:
        return [int(p) for p in f.read().split()]


def fourteen_sessions(port):
    """Clients of 14 greeted sessions: the cap."""
    clients = []
    for _ in range(14):
        c = ControlClient("127.0.0.1", port)
        assert c.reply() == ["220 "]
        clients.append(c)
    return clients


def test_fourteen_sessions_then_421_and_closed(server):
    srv = server()
    port = srv.start_listen()
    clients = fourteen_sessions(port)
    with ControlClient("127.0.0.1", port) as extra:
        assert extra.reply() == ["421 Too many sessions, try again later."]
        assert extra.raw_line() == b""          # then the close
    # A real client sees the reason as a temporary failure.
    with pytest.raises(ftplib.error_temp, match="^421 Too many sessions, try again later.$"):
        ftplib.FTP().connect("127.0.0.1", port, timeout=5)
    # A client that the admission rule refuses still learns nothing.
    srv.write_acl("0 0 1 0 0 0 0 0\n")
    with ControlClient("192.0.2.1", port, source="198.51.100.7") as wan:
        assert wan.raw_line() == b""
    os.unlink(srv.path("/var/AclServices.conf"))
    # One session ends; once it is reaped a new client is admitted again.
    assert clients.pop().command("QUIT") == ["221 "]
    assert wait_until(lambda: len(session_pids(srv.listener)) == 13)
    assert wait_until(lambda: admitted("127.0.0.1", port), timeout=5)
    for c in clients:
        c.close()


def test_a_client_back_at_the_cap_finds_its_slot_free(server):
    """With 14 sessions, a client that has seen its session close and comes
    straight back is greeted, not turned away, however soon it comes."""
    srv = server()
    port = srv.start_listen()
    clients = fourteen_sessions(port)
    for _ in range(20):
        last = clients.pop()
        assert last.command("QUIT") == ["221 "]
        assert last.raw_line() == b""           # the close
        last.close()
        again = ControlClient("127.0.0.1", port)
        assert again.reply() == ["220 "]
        clients.append(again)
    # Still a cap: the next one is turned away.
    with ControlClient("127.0.0.1", port) as extra:
        assert extra.reply() == ["421 Too many sessions, try again later."]
    for c in clients:
        c.close()


@pytest.mark.parametrize("rule,lan,wan", [
    ("0 0 1 0 0 0 0 0\n", True, False),
    ("0 0 0 1 0 0 0 0\n", False, True),
    ("1 1 1 1 1 1 1 1\n", True, True),
    ("0 0 2 2 0 0 0 0\n", False, False),
    ("1 1 1\n", True, False),      # too short: LAN only
    ("0 0 1 4294967297 0 0 0 0\n", True, False),   # does not fit: malformed, LAN only
    (None, True, True),            # no file: everyone
])
def test_lan_and_wan_rule(server, rule, lan, wan):
    srv = server(acl=rule)
    port = srv.start_listen()
    assert admitted("192.0.2.1", port, source="192.0.2.1") == lan
    assert admitted("192.0.2.1", port, source="198.51.100.7") == wan
    # IPv6: br0's on-link prefix is LAN; loopback is not.
    assert admitted("2001:db8:1::1", port, source="2001:db8:1::1") == lan
    assert admitted("::1", port) == wan


def test_rule_is_read_for_each_connection(server):
    srv = server(acl="0 0 1 1 0 0 0 0\n")
    port = srv.start_listen()
    assert admitted("192.0.2.1", port, source="198.51.100.7")
    srv.write_acl("0 0 1 0 0 0 0 0\n")
    assert not admitted("192.0.2.1", port, source="198.51.100.7")
    os.unlink(srv.path("/var/AclServices.conf"))
    assert admitted("192.0.2.1", port, source="198.51.100.7")


@pytest.fixture
def link_local():
    """fe80::1 on br0 and fe80::5 on wan9, a second interface; both go again
    afterwards.  Returns (address, interface index) pairs."""
    ip = lambda *a: subprocess.run(["ip"] + list(a), check=True)
    ip("link", "add", "wan9", "type", "veth", "peer", "name", "wan9-peer")
    try:
        ip("link", "set", "wan9", "up")
        ip("link", "set", "wan9-peer", "up")
        ip("-6", "addr", "add", "fe80::5/64", "dev", "wan9", "nodad")
        ip("-6", "addr", "add", "fe80::1/64", "dev", "br0", "nodad")
        yield {"br0": ("fe80::1", socket.if_nametoindex("br0")),
               "wan9": ("fe80::5", socket.if_nametoindex("wan9"))}
    finally:
        subprocess.run(["ip", "-6", "addr", "del", "fe80::1/64", "dev", "br0"])
        subprocess.run(["ip", "link", "del", "wan9"])


def admitted_link_local(address, index, port):
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.bind((address, 0, 0, index))
        s.connect((address, port, 0, index))
        return s.recv(4).startswith(b"220")


@pytest.mark.parametrize("rule,on_br0,elsewhere", [
    ("0 0 1 0 0 0 0 0\n", True, False),
    ("0 0 0 1 0 0 0 0\n", False, True),
])
def test_link_local_peer_is_lan_only_through_br0(server, link_local, rule, on_br0, elsewhere):
    srv = server(acl=rule)
    port = srv.start_listen()
    assert admitted_link_local(*link_local["br0"], port) == on_br0
    # The same fe80::/64 prefix on another interface is another link.
    assert admitted_link_local(*link_local["wan9"], port) == elsewhere
