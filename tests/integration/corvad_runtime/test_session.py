"""A session: greeting, command lines, timeouts, signals, logs, descriptors."""
import os
import re
import signal
import socket
import time

import pytest

import corvad_registry
from corvad_server import CORVAD, ControlClient, wait_until


def session_pids(listener):
    with open("/proc/%d/task/%d/children" % (listener.pid, listener.pid)) as f:
        return [int(p) for p in f.read().split()]


def one_session(srv):
    assert wait_until(lambda: len(session_pids(srv.listener)) == 1)
    return session_pids(srv.listener)[0]


@pytest.fixture
def inetd(server):
    """A server behind the inetd-style launcher, with a raw client factory."""
    def make(config='global {\n}\n', **kw):
        srv = server(config=config, **kw)
        port = srv.start_inetd()
        return srv, (lambda **ckw: srv.control(port, **ckw))
    return make


def test_line_ends_and_control_bytes(inetd):
    srv, connect = inetd()
    with connect() as c:
        assert c.reply() == ["220 "]
        assert c.command("NOOP", end=b"\n") == ["503 USER expected."]     # bare LF
        assert c.command("NOOP", end=b"\r\r\n") == ["503 USER expected."]
        assert c.command("", end=b"\n") == ['500 Unknown command: ""']
        assert c.command("", end=b"\r\n") == ['500 Unknown command: ""']
        assert c.command("NOOPX") == ["503 USER expected."]
        assert c.command("SYSTEM") == ["215 UNIX Type: L8"]
        assert c.command("S\tY\x01ST") == ["215 UNIX Type: L8"]
        assert c.command("bogus \xe9") == ['500 Unknown command: "bogus \xe9"']


def test_long_line_is_one_command(inetd):
    srv, connect = inetd()
    with connect() as c:
        c.reply()
        c.send("A" * 300)
        # One reply, cut to 255 characters; the next command stays in step.
        assert c.reply() == [('500 Unknown command: "' + "A" * 300 + '"')[:255]]
        assert c.command("SYST") == ["215 UNIX Type: L8"]


def test_pipelined_commands(inetd):
    srv, connect = inetd()
    with connect() as c:
        c.reply()
        c.send(b"SYST\r\nUSER a\r\nUSER b\r\nQUIT\r\n", end=b"")
        assert c.reply() == ["215 UNIX Type: L8"]
        assert c.reply() == ["331 Password please."]
        assert c.reply() == ["503 Username already given."]
        assert c.reply() == ["221 "]
        assert c.closed()


def test_greeting_placeholders(inetd):
    srv, connect = inetd(config='global {\n  HELLO_STRING="%h at %i (%i)"\n}\n')
    own_name = socket.gethostbyaddr("127.0.0.1")[0]
    with connect() as c:
        assert c.reply() == ["220 %s at 127.0.0.1 (127.0.0.1)" % own_name]
    # The server's own address, not the client's; no reverse name for it:
    # the address text stands in for %h.
    with connect(host="192.0.2.1", source="198.51.100.7") as c:
        assert c.reply() == ["220 192.0.2.1 at 192.0.2.1 (192.0.2.1)"]


def test_motd_before_greeting(inetd, tmp_path):
    motd = tmp_path / "motd"
    motd.write_bytes(b"Welcome\n\nlast line without LF")
    srv, connect = inetd(config='global {\n  MOTD_GLOBAL="%s"\n  HELLO_STRING="hi"\n}\n' % motd)
    with connect() as c:
        assert c.reply() == ["220-Welcome", "220-", "220-last line without LF", "220 hi"]


@pytest.mark.parametrize("kind", ["/dev/zero", "fifo", "directory"])
def test_motd_that_is_no_plain_file_sends_nothing(inetd, tmp_path, kind):
    # /dev/zero used to send 220- lines for ever; a FIFO blocked the greeting.
    path = kind
    if kind == "fifo":
        path = str(tmp_path / "fifo")
        os.mkfifo(path)
    elif kind == "directory":
        path = str(tmp_path)
    srv, connect = inetd(config='global {\n  MOTD_GLOBAL="%s"\n  HELLO_STRING="hi"\n}\n' % path)
    with connect() as c:
        assert c.line() == "220 hi"


def test_motd_is_sent_up_to_64_kib(inetd, tmp_path):
    motd = tmp_path / "motd"
    line = b"m" * 99 + b"\n"                  # 100 bytes a line
    motd.write_bytes(line * 2000)               # 200000 bytes
    srv, connect = inetd(config='global {\n  MOTD_GLOBAL="%s"\n  HELLO_STRING="hi"\n}\n' % motd)
    with connect() as c:
        lines = [c.line() for _ in range(65536 // 100 + 1)]
    assert lines == ["220-" + "m" * 99] * (65536 // 100) + ["220 hi"]


def test_missing_motd_sends_nothing(inetd):
    srv, connect = inetd(config='global {\n  MOTD_GLOBAL="/nonexistent"\n}\n')
    with connect() as c:
        assert c.reply() == ["220 "]


def test_control_timeout_kicks(inetd):
    srv, connect = inetd(config='global {\n  CONTROL_TIMEOUT="2"\n  LOGFILE="{dir}/text.log"\n'
                                '  FILE_AUTH="{userfile}"\n  DO_CHROOT="no"\n}\n',
                         users="guest pw x /tmp\n")
    with connect() as c:
        c.reply()
        assert c.login("guest", "pw") == ["230 User logged in."]
        # Every line restarts the timer.
        for _ in range(4):
            time.sleep(0.8)
            assert c.command("SYST") == ["215 UNIX Type: L8"]
        start = time.monotonic()
        assert c.reply() == ["421 Kicked from the server due to control connection timeout."]
        assert 1.5 < time.monotonic() - start < 4
        assert c.closed()
    with open(os.path.join(srv.dir, "text.log")) as f:
        text = f.read()
    assert "Kicked from the server due to control connection timeout.\n" in text


@pytest.mark.parametrize("busy", [True, False])
def test_connection_that_does_not_log_in_is_closed(inetd, busy):
    # The 14 places could be held for ever: any line, even a refused one,
    # restarted the control timer, and nothing bounded the time to log in.
    # The limit is 60 seconds, or the control timeout when that is shorter.
    srv, connect = inetd(config='global {\n  CONTROL_TIMEOUT="3"\n  LOGFILE="{dir}/text.log"\n}\n')
    with connect(timeout=10) as c:
        c.reply()
        start = time.monotonic()
        if busy:
            for _ in range(20):         # a refused line every half second
                c.send("NOOP")
                reply = c.line()
                if reply != "503 USER expected.":
                    break
                time.sleep(0.5)
        else:
            reply = c.line()
        assert reply == "421 Login timeout."
        assert time.monotonic() - start >= 2.5
        assert c.closed()
    line = "]: Kicked from the server: not logged in within 3 seconds.\n"
    assert wait_until(lambda: line in open(os.path.join(srv.dir, "text.log")).read())


def test_login_near_the_limit_gets_the_whole_control_timeout(inetd):
    srv, connect = inetd(config='global {\n  CONTROL_TIMEOUT="3"\n  FILE_AUTH="{userfile}"\n'
                                '  DO_CHROOT="no"\n}\n', users="guest pw x /tmp\n")
    with connect(timeout=10) as c:
        c.reply()
        time.sleep(2)
        assert c.login("guest", "pw") == ["230 User logged in."]
        time.sleep(1.5)                 # past the login limit, within the control timeout
        assert c.command("NOOP") == ["200 OK"]


def test_sigterm_ends_the_session_silently(server):
    srv = server()
    port = srv.start_listen()
    with srv.control(port) as c:
        c.reply()
        os.kill(one_session(srv), signal.SIGTERM)
        assert c.raw_line() == b""


def written(pid):
    with open("/proc/%d/io" % pid) as f:
        return int(re.search(r"wchar: (\d+)", f.read()).group(1))


def flood_without_reading(sock, pid):
    """Sends empty lines (each one answered by a 500 reply) and reads nothing,
    until the session writes no more: its replies cannot leave."""
    sock.setblocking(False)
    # The kernel grows the session's send buffer to megabytes: a session
    # slowed by the sanitizers on a busy machine needs a while to fill it.
    end = time.monotonic() + 60
    last, still_since = -1, time.monotonic()
    while time.monotonic() < end:
        try:
            sock.send(b"\n" * 65536)
        except BlockingIOError:
            time.sleep(0.05)
        now = written(pid)
        if now != last:
            last, still_since = now, time.monotonic()
        elif time.monotonic() - still_since > 0.5:
            return
    raise AssertionError("the session kept writing")


@pytest.mark.parametrize("how,timeout", [("kick", 300), ("control timeout", 2)])
def test_session_that_cannot_send_still_ends(server, how, timeout):
    """A client that reads nothing: the kick (SIGTERM) and the control
    timeout end the session all the same."""
    # Logged in, so that the control timeout, not the login time limit, ends it.
    srv = server(config='global {\n  CONTROL_TIMEOUT="%d"\n  FILE_AUTH="{userfile}"\n'
                        '  DO_CHROOT="no"\n}\n' % timeout, users="guest pw x /tmp\n")
    port = srv.start_listen()
    client = socket.socket()
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    client.connect(("127.0.0.1", port))
    client.sendall(b"USER guest\r\nPASS pw\r\n")
    replies = b""
    while b"230 User logged in.\r\n" not in replies:
        data = client.recv(4096)
        assert data, replies
        replies += data
    pid = one_session(srv)
    flood_without_reading(client, pid)
    if how == "kick":
        os.kill(pid, signal.SIGTERM)
    assert wait_until(lambda: session_pids(srv.listener) == [], timeout=3 * timeout if timeout < 300 else 5)
    client.close()


def test_quit_message(inetd):
    srv, connect = inetd(config='global {\n  QUIT_MSG="See you"\n}\n')
    with connect() as c:
        c.reply()
        assert c.command("quit") == ["221 See you"]
        assert c.closed()


def test_disabled_command_before_login(inetd):
    srv, connect = inetd(config='global {\n  ALLOWCOMMAND_SYST="no"\n  ALLOWCOMMAND_QUIT="NO"\n}\n')
    with connect() as c:
        c.reply()
        assert c.command("syst") == ["550 The command 'SYST' is disabled."]
        assert c.command("QUIT") == ["550 The command 'QUIT' is disabled."]


# A user file, so that a wrong password leaves the session running.
FILE_AUTH = 'global {\n  HELLO_STRING="hi"\n  FILE_AUTH="{userfile}"\n}\n'


def test_status_log_records_the_session_without_secrets(inetd):
    srv, connect = inetd(config=FILE_AUTH, users="guest right x /tmp\n")
    with connect() as c:
        c.reply()
        c.command("USER guest")
        c.command("PASS s3cret-word")
        c.command("USER guest")
        c.command("pass\tother-s3cret")
        c.command("ADMIN_LOGIN adm1n-pw r00t-pw")   # refused: may close the connection
        try:
            c.command("QUIT")
        except (EOFError, OSError):
            pass
    assert wait_until(lambda: any(l.endswith(" 1 0 quit") for l in srv.statuslog()))
    lines = srv.statuslog()
    text = "\n".join(lines)
    for secret in ("s3cret", "adm1n", "r00t"):
        assert secret not in text
    pid = lines[0].split()[0]
    assert all(l.startswith(pid + " ") for l in lines)
    body = [l[len(pid) + 1:] for l in lines]
    assert body[:5] == ["1 0 connect 127.0.0.1", "3 1 220 hi", "2 0 USER guest",
                        "3 1 331 Password please.", "2 0 PASS ***"]
    assert "2 0 pass ***" in body
    assert "2 0 ADMIN_LOGIN ***" in body
    assert body[-1] == "1 0 quit"


def test_over_long_password_line_is_not_echoed(inetd):
    srv, connect = inetd(config=FILE_AUTH, users="guest right x /tmp\n")
    with connect() as c:
        c.reply()
        c.command("USER guest")
        c.send("PASS " + "p" * 260 + "TAILSECRET")
        assert c.reply() == ["421 Authentication incorrect."]
        assert c.reply() == ["530 Login incorrect."]
        assert c.command("SYST") == ["215 UNIX Type: L8"]
    assert wait_until(lambda: any(l.endswith(" 1 0 quit") for l in srv.statuslog()))
    assert "TAILSECRET" not in "\n".join(srv.statuslog())


def test_text_log_file_form(inetd):
    srv, connect = inetd(config='global {\n  LOGFILE="{dir}/text.log"\n}\n')
    with connect() as c:
        c.reply()
        c.command("QUIT")
        assert c.closed()
    path = os.path.join(srv.dir, "text.log")
    assert wait_until(lambda: os.path.exists(path) and "Quitting." in open(path).read())
    lines = open(path).read().splitlines()
    stamp = r"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}"
    assert re.fullmatch(stamp + re.escape(" %s[" % CORVAD) + r"\d+\]: Incoming connection from 127\.0\.0\.1\.",
                        lines[0]), lines[0]
    assert lines[-1].endswith("]: Quitting.")


@pytest.mark.parametrize("config,reply", [
    ('global {\n  LOGFILE="/nonexistent/dir/log"\n}\n',
     ["421-Could not open log file.", "421 Server disabled for security reasons."]),
])
def test_log_that_cannot_be_opened(inetd, config, reply):
    srv, connect = inetd(config=config)
    with connect() as c:
        assert c.reply() == reply
        assert c.closed()


def test_registry_that_cannot_be_opened(inetd):
    srv, connect = inetd()
    os.rmdir(srv.path("/var/run"))
    with connect() as c:
        path = srv.path(corvad_registry.PATH)
        assert c.reply() == ["421-Could not open file %s" % path,
                             "421 Server disabled for security reasons."]
        assert c.closed()


def test_sighup_rereads_in_listener_and_session(server):
    srv = server(config='global {\n  HELLO_STRING="old"\n  QUIT_MSG="old bye"\n'
                        '  LOGFILE="{dir}/text.log"\n}\n')
    port = srv.start_listen()
    c = srv.control(port)
    assert c.reply() == ["220 old"]
    session = one_session(srv)
    srv.write_config('global {\n  HELLO_STRING="new"\n  QUIT_MSG="new bye"\n}\n')
    os.kill(srv.listener.pid, signal.SIGHUP)
    time.sleep(0.2)
    with srv.control(port) as d:
        assert d.reply() == ["220 new"]
    # The older session keeps its own copy until it gets the signal itself.
    assert c.command("SYST") == ["215 UNIX Type: L8"]
    os.kill(session, signal.SIGHUP)
    time.sleep(0.2)
    assert c.command("QUIT") == ["221 new bye"]
    c.close()
    # Only the session has a text log; the listening process logs nothing.
    with open(os.path.join(srv.dir, "text.log")) as f:
        hup = [l for l in f if "Caught HUP" in l]
    assert len(hup) == 1 and hup[0].endswith("[%d]: Caught HUP signal. Re-reading config file.\n" % session)


def test_session_keeps_only_its_own_connection(server):
    """Descriptors of the listener and of other sessions are closed in a
    session, so a session's end closes its client's connection at once."""
    srv = server()
    port = srv.start_listen()
    a = srv.control(port)
    assert a.reply() == ["220 "]
    b = srv.control(port)
    assert b.reply() == ["220 "]
    assert wait_until(lambda: len(session_pids(srv.listener)) == 2)
    newest = max(session_pids(srv.listener))
    sockets = set()
    for fd in os.listdir("/proc/%d/fd" % newest):
        target = os.readlink("/proc/%d/fd/%s" % (newest, fd))
        if target.startswith("socket:"):
            sockets.add(target)
    assert len(sockets) == 1
    assert a.command("QUIT") == ["221 "]
    assert a.closed(timeout=1)
    assert b.command("SYST") == ["215 UNIX Type: L8"]
    b.close()


def test_session_ignores_sigpipe(server):
    srv = server()
    port = srv.start_listen()
    with srv.control(port) as c:
        c.reply()
        with open("/proc/%d/status" % one_session(srv)) as f:
            ignored = int(re.search(r"SigIgn:\s*([0-9a-f]+)", f.read()).group(1), 16)
        assert ignored & (1 << (signal.SIGPIPE - 1))


def test_killed_session_leaves_no_record_in_use(server):
    srv = server()
    port = srv.start_listen()
    with srv.control(port) as c:
        c.reply()
        pid = one_session(srv)
        # A record in use, as a logged-in session would have left it.
        registry = srv.path(corvad_registry.PATH)
        corvad_registry.write(registry, [corvad_registry.record(
            corvad_registry.IN_USE, pid, "guest", "127.0.0.1", int(time.time()))])
        os.kill(pid, signal.SIGKILL)
        assert wait_until(lambda: session_pids(srv.listener) == [])
    assert wait_until(lambda: open(registry, "rb").read() == b"\0" * corvad_registry.RECORD_SIZE)


def test_no_leaks_in_sessions_that_do_not_log_in(server):
    """Leak detection is off for sessions in general (see sanitizer_env); a
    session that never logs in keeps its root and ids, so here it can be on.
    Without the sanitizer build the option is ignored."""
    srv = server(config=FILE_AUTH, users="guest right x /tmp\n")
    srv.env["ASAN_OPTIONS"] = srv.env["ASAN_OPTIONS"].replace("detect_leaks=0", "detect_leaks=1")
    port = srv.start_inetd()
    with srv.control(port) as c:
        c.reply()
        for line in ("HELP", "FEAT", "SITE help", "USER guest", "PASS wrong", "A" * 300, "QUIT"):
            c.send(line)
        assert c.closed()
    assert wait_until(lambda: all(p.poll() is not None for p in srv.procs))
    assert [p.returncode for p in srv.procs] == [0]


@pytest.mark.parametrize("resolve,host,expected", [
    ("yes", "127.0.0.1", None),             # the reverse name of 127.0.0.1
    ("YES", "192.0.2.1", "192.0.2.1"),      # no reverse name: the address text
    ("no", "127.0.0.1", "127.0.0.1"),
])
def test_client_host_name(inetd, resolve, host, expected):
    expected = expected or socket.gethostbyaddr(host)[0]
    srv, connect = inetd(config='global {\n  RESOLVE_CLIENT_IP="%s"\n}\n' % resolve)
    with connect(host=host) as c:
        c.reply()
        c.command("QUIT")
    assert wait_until(lambda: any(l.endswith(" 1 0 quit") for l in srv.statuslog()))
    assert srv.statuslog()[0].split(" ", 1)[1] == "1 0 connect " + expected


def test_ipv6_client_host_name_falls_back_to_the_address_text(server):
    srv = server(config='global {\n  RESOLVE_CLIENT_IP="yes"\n}\n')
    port = srv.start_listen()
    with srv.control(port, host="2001:db8:1::1") as c:
        c.reply()
        c.command("QUIT")
    assert wait_until(lambda: any(l.endswith(" 1 0 quit") for l in srv.statuslog()))
    assert srv.statuslog()[0].split(" ", 1)[1] == "1 0 connect 2001:db8:1::1"
