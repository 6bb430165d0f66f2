"""Start-up: version query, usage, run modes, ports, addresses."""
import os
import signal
import socket
import struct
import subprocess
import time

import pytest

from corvad_server import CORVAD, ControlClient, free_port, listening, wait_until

USAGE = (
    "Usage: {0} [-h] [-i|-d|-D] [-c <filename>|-n] [-p <portnum>] [-k]\n"
    "-h print this help\n"
    "-i (default) run from inetd\n"
    "-d daemon mode: fork() and run in TCP listen mode\n"
    "-D run in TCP listen mode, but don't pre-fork()\n"
    "-c read the config file named \"filename\" instead of /var/corvad.conf\n"
    "-n no config file, use defaults\n"
    "-p set the listened port of ftp server\n"
    "-k check directory.\n"
)


def run(args, srv, **kw):
    return subprocess.run([CORVAD] + args, env=srv.env, capture_output=True, timeout=10, **kw)


def test_version_query_alone(server):
    srv = server()
    r = run(["vgpv"], srv)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"\r\nKX310-R01B016 CORVAD <corvad> V1.00.\n", b"")


def test_version_query_needs_the_single_argument(server):
    srv = server()
    # As an inetd session on a pipe, the peer address cannot be fetched.
    r = run(["-i", "vgpv"], srv, stdin=subprocess.DEVNULL)
    assert b"KX310" not in r.stdout + r.stderr
    assert r.stderr.startswith(b"421-Could not get peer IP address.\r\n421 ")


@pytest.mark.parametrize("args", [["-h"], ["-h", "-D", "-p", "1"], ["-k", "-h", "-x"]])
def test_usage_stops_option_parsing(server, args):
    srv = server()
    r = run(args, srv)
    assert r.returncode == 0
    assert r.stdout.decode() == USAGE.format(CORVAD)
    assert not listening(1)


def test_port_option_beats_command_line(server):
    srv = server()
    port, other = free_port(), free_port()
    srv.write_config('global {\n  PORT="%d"\n}\n' % port)
    srv.start_listen(port=other, wait=False)
    assert wait_until(lambda: listening(port))
    assert not listening(other)


def test_port_21_without_option_or_argument(server):
    srv = server()
    p = srv.popen(["-D"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert wait_until(lambda: listening(21) or p.poll() is not None)
    with ControlClient("127.0.0.1", 21) as c:
        assert c.reply() == ["220 "]


@pytest.mark.parametrize("bind_to,reachable,unreachable", [
    ("ANY", ["127.0.0.1", "192.0.2.1", "198.51.100.7"], []),
    ("", ["127.0.0.1", "198.51.100.7"], []),
    ("192.0.2.1", ["192.0.2.1"], ["127.0.0.1", "198.51.100.7"]),
])
def test_bind_to_addr(server, bind_to, reachable, unreachable):
    srv = server(config='global {\n  BIND_TO_ADDR="%s"\n}\n' % bind_to)
    port = srv.start_listen()
    for host in reachable:
        with ControlClient(host, port) as c:
            assert c.reply() == ["220 "]
    for host in unreachable:
        with pytest.raises(ConnectionRefusedError):
            ControlClient(host, port)
    # The IPv6 listener always takes the wildcard address.
    with ControlClient("::1", port) as c:
        assert c.reply() == ["220 "]


def test_bind_failure_ends_with_status_1(server):
    srv = server()
    with socket.socket() as busy:
        busy.bind(("0.0.0.0", 0))
        busy.listen(1)
        port = busy.getsockname()[1]
        r = run(["-D", "-p", str(port)], srv)
    assert r.returncode == 1
    assert r.stderr == b"Bind failed: Address already in use\n"


def test_missing_configuration_file(server):
    srv = server()
    os.unlink(srv.configpath)
    r = run(["-D", "-p", str(free_port())], srv)
    assert (r.returncode, r.stderr) == (1, b"421 Unable to open configuration file.\r\n")


def test_ipv6_only_wildcard_when_ipv4_is_elsewhere(server):
    """IPv4 and IPv6 listeners are separate sockets (IPV6_V6ONLY)."""
    srv = server(config='global {\n  HELLO_STRING="at %i"\n}\n')
    port = srv.start_listen()
    with ControlClient("2001:db8:1::1", port) as c:
        assert c.reply() == ["220 at 2001:db8:1::1"]
    with ControlClient("::1", port) as c:
        assert c.reply() == ["220 at ::1"]


def corvad_pids_with(arg):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmd = f.read().split(b"\0")
            except OSError:
                continue
            if cmd and cmd[0] == CORVAD.encode() and arg.encode() in cmd:
                pids.append(int(entry))
    return pids


def test_daemon_mode_detaches(server):
    srv = server()
    port = free_port()
    r = run(["-d", "-p", str(port)], srv)
    assert r.returncode == 0
    try:
        assert wait_until(lambda: listening(port))
        (pid,) = corvad_pids_with(str(port))
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        pgrp, sid = int(fields[2]), int(fields[3])
        assert pgrp != pid and sid != pid  # forked again after setsid: no leader
        assert sid != os.getsid(0)         # its own session
        with ControlClient("127.0.0.1", port) as c:
            assert c.reply() == ["220 "]
    finally:
        for pid in corvad_pids_with(str(port)):
            os.kill(pid, signal.SIGKILL)


def test_inherited_socket_and_idle_exit(server):
    """-s: the listening process serves an inherited socket and ends after 60
    idle seconds without children; one with a session keeps waiting."""
    idle_srv = server()
    # The busy session logs in: one that does not is closed after a minute.
    busy_srv = server(config='global {\n  FILE_AUTH="{userfile}"\n  DO_CHROOT="no"\n}\n',
                      users="guest pw x /tmp\n")
    procs, ports = [], []
    for srv in (idle_srv, busy_srv):
        lsock = socket.socket()
        lsock.bind(("127.0.0.1", 0))
        lsock.listen(5)
        ports.append(lsock.getsockname()[1])
        procs.append(srv.popen(["-D", "-s", str(lsock.fileno())], pass_fds=[lsock.fileno()]))
        lsock.close()
    with ControlClient("127.0.0.1", ports[0]) as c:
        assert c.reply() == ["220 "]
    busy = ControlClient("127.0.0.1", ports[1])
    assert busy.reply() == ["220 "]
    assert busy.login("guest", "pw") == ["230 User logged in."]
    start = time.monotonic()
    procs[0].wait(timeout=75)
    assert procs[0].returncode == 0
    assert time.monotonic() - start >= 55
    time.sleep(6)
    assert procs[1].poll() is None
    assert busy.command("SYST") == ["215 UNIX Type: L8"]
    busy.close()


def test_ipv6_failure_leaves_ipv4_running(server):
    srv = server()
    with socket.socket(socket.AF_INET6) as busy:
        busy.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        busy.bind(("::", 0))
        busy.listen(1)
        port = busy.getsockname()[1]
        srv.start_listen(port=port, wait=False)
        assert wait_until(lambda: listening(port, tables=("/proc/net/tcp",)))
        with ControlClient("127.0.0.1", port) as c:
            assert c.reply() == ["220 "]
        srv.listener.terminate()
        _, err = srv.listener.communicate(timeout=5)
    assert err == b"Bind failed: Address already in use\n"


@pytest.mark.parametrize("extra", [["-n"], ["-t", "5"], ["-i", "-D"]])
def test_config_path_and_accepted_no_ops(server, tmp_path, extra):
    srv = server()
    other = tmp_path / "other.conf"
    other.write_text('global {\n  HELLO_STRING="from -c"\n}\n')
    port = srv.start_listen(args=extra + ["-D", "-c", str(other)])
    with ControlClient("127.0.0.1", port) as c:
        assert c.reply() == ["220 from -c"]


def test_inetd_session_without_configuration(server):
    srv = server()
    os.unlink(srv.configpath)
    port = srv.start_inetd()
    with srv.control(port) as c:
        assert c.reply() == ["421 Unable to open configuration file."]
        assert c.closed()
    assert wait_until(lambda: all(p.poll() is not None for p in srv.procs))
    assert [p.returncode for p in srv.procs] == [1]


def test_start_up_failure_keeps_status_1_when_its_reply_cannot_be_sent(server):
    srv = server()
    os.unlink(srv.configpath)
    port = srv.start_inetd()
    c = socket.create_connection(("127.0.0.1", port))
    # Reset at once: the session's 421 reply then fails to go out.
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    assert wait_until(lambda: srv.procs and all(p.poll() is not None for p in srv.procs))
    assert [p.returncode for p in srv.procs] == [1]


@pytest.mark.parametrize("what", ["file", "closed"])
def test_inherited_descriptor_that_does_not_listen(server, tmp_path, what):
    srv = server()
    f = open(tmp_path / "plain", "w")
    fd = f.fileno()
    if what == "closed":
        fd = 97
    r = subprocess.run([CORVAD, "-D", "-s", str(fd)], env=srv.env, capture_output=True,
                       timeout=10, pass_fds=[f.fileno()] if what == "file" else [])
    f.close()
    assert r.returncode == 1


def test_two_inherited_sockets_ipv4_then_ipv6(server):
    srv = server(config='global {\n  HELLO_STRING="at %i"\n}\n')
    v4 = socket.socket()
    v4.bind(("127.0.0.1", 0))
    v4.listen(5)
    v6 = socket.socket(socket.AF_INET6)
    v6.bind(("::1", 0))
    v6.listen(5)
    fds = [v4.fileno(), v6.fileno()]
    srv.popen(["-D", "-s", str(fds[0]), "-s", str(fds[1])], pass_fds=fds)
    ports = v4.getsockname()[1], v6.getsockname()[1]
    v4.close()
    v6.close()
    with ControlClient("127.0.0.1", ports[0]) as c:
        assert c.reply() == ["220 at 127.0.0.1"]
    with ControlClient("::1", ports[1]) as c:
        assert c.reply() == ["220 at ::1"]
