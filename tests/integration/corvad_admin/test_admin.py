"""The administrative console: ADMIN_LOGIN and its refusals, the loop without
control timeout, and ADMIN_GETCONF, ADMIN_WHO, ADMIN_KICK, ADMIN_LOG,
ADMIN_STOPLOG and ADMIN_QUIT, over raw control connections."""
import os
import re
import struct
import subprocess
import time

import pytest

from conftest import ADMIN_PASSWORD, GUEST_PASSWORD, ROOT_PASSWORD
from corvad_server import wait_until

RECORD = 336
LOGIN = "ADMIN_LOGIN %s %s" % (ADMIN_PASSWORD, ROOT_PASSWORD)


def text_log(srv):
    try:
        with open(os.path.join(srv.dir, "corvad.log"), "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def registry(srv):
    """The registry's records as (in_use, pid, user, login_time)."""
    with open(srv.path("/var/run/corvadutmp"), "rb") as f:
        data = f.read()
    records = []
    for at in range(0, len(data) - RECORD + 1, RECORD):
        r = data[at:at + RECORD]
        in_use, pid = r[0], struct.unpack("=i", r[4:8])[0]
        name = r[8:73].split(b"\0")[0].decode("latin-1")
        login_time = struct.unpack("=i", r[332:336])[0]
        records.append((in_use, pid, name, login_time))
    return records


def session_pid(srv, client):
    """The process id of the session behind `client`, from its "connect"
    entry: the client's own port appears nowhere, so each session is tagged
    by sending a unique command first."""
    tag = "SYST %x" % id(client)
    client.command(tag)
    for line in srv.statuslog():
        m = re.match(r"(\d+) 2 0 %s$" % re.escape(tag), line)
        if m:
            return int(m.group(1))
    raise AssertionError("no status-log entry for " + tag)


def console(srv, port):
    c = srv.control(port)
    assert c.reply()[0].startswith("220 ")
    assert c.command(LOGIN) == ["230 Administrative login successful."]
    return c


def guest(srv, port):
    c = srv.control(port)
    c.reply()
    assert c.login("guest", GUEST_PASSWORD)[-1] == "230 User logged in."
    return c


def read_raw_until(client, last, timeout=5.0):
    """Raw lines (bytes, line ends kept) up to and including `last`."""
    client.sock.settimeout(timeout)
    lines = []
    while True:
        line = client.raw_line()
        assert line, lines
        lines.append(line)
        if line == last:
            return lines


@pytest.mark.parametrize("argument,admin_pass", [
    (ADMIN_PASSWORD, None),                               # one word only
    ("", None),                                           # no words
    ("%s %s" % (ADMIN_PASSWORD, ROOT_PASSWORD), ""),      # ADMIN_PASS empty
    ("wrongpw %s" % ROOT_PASSWORD, None),                 # wrong admin password
    ("%s wrongpw" % ADMIN_PASSWORD, None),                # wrong root password
    ("%s %s" % (ROOT_PASSWORD, ADMIN_PASSWORD), None),    # the two swapped
    ("%s %sx" % (ADMIN_PASSWORD, ROOT_PASSWORD), None),   # root password with a tail
    ("%s %s" % (ADMIN_PASSWORD + "x" * 30, ROOT_PASSWORD), None),  # word over 30
])
def test_refused_login_closes_the_connection(server, argument, admin_pass):
    kw = {} if admin_pass is None else {"admin_pass": admin_pass}
    srv, port = server(**kw)
    with srv.control(port) as c:
        c.reply()
        assert c.command(("ADMIN_LOGIN " + argument).rstrip()) == ["421 Login incorrect."]
        assert c.closed()
    assert wait_until(lambda: "Administrative login FAILED\n" in text_log(srv))
    assert "SUCCESSFUL" not in text_log(srv)


def test_login_before_user_and_no_password_in_any_log(server):
    srv, port = server()
    with console(srv, port) as c:
        assert c.command("ADMIN_GETCONF") == ["500 Not implemented yet."]
    assert wait_until(lambda: "Administrative login SUCCESSFUL\n" in text_log(srv))
    status = srv.statuslog()
    assert any(re.fullmatch(r"\d+ 2 0 ADMIN_LOGIN \*\*\*", l) for l in status), status
    assert any(re.fullmatch(r"\d+ 3 1 230 Administrative login successful\.", l)
               for l in status), status
    for log in ("\n".join(status), text_log(srv)):
        assert ADMIN_PASSWORD not in log and ROOT_PASSWORD not in log


def test_login_after_an_ftp_login(server):
    srv, port = server()
    with guest(srv, port) as c:
        assert c.command(LOGIN) == ["230 Administrative login successful."]
        assert c.command("admin_getconf") == ["500 Not implemented yet."]


def test_ftp_commands_are_unknown_and_the_console_never_times_out(server):
    srv, port = server(timeout=1)
    with console(srv, port) as admin, srv.control(port) as plain:
        plain.reply()
        assert admin.command("NOOP") == ['500 Unknown command: "NOOP"']
        assert admin.command("USER guest") == ['500 Unknown command: "USER guest"']
        assert admin.command("") == ['500 Unknown command: ""']
        # An ordinary session of the same server is kicked after one second;
        # the console stays.
        assert plain.reply() == ["421 Kicked from the server due to control connection timeout."]
        time.sleep(1.5)
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]


def test_quit_ends_the_console(server):
    srv, port = server()
    with console(srv, port) as c:
        assert c.command("ADMIN_QUIT") == ["221 See you later..."]
        assert c.closed()


def test_end_of_input_ends_the_console(server):
    srv, port = server()
    c = console(srv, port)
    before = len(srv.statuslog())
    c.sock.shutdown(1)
    assert c.closed()
    c.close()
    assert wait_until(lambda: any(l.endswith(" 1 0 quit") for l in srv.statuslog()[before:]))


def test_who_lists_the_live_sessions_with_bare_lf_lines(server):
    srv, port = server()
    with guest(srv, port) as a, guest(srv, port) as b, console(srv, port) as admin:
        pids = {session_pid(srv, a), session_pid(srv, b)}
        admin.send("admin_who")
        lines = read_raw_until(admin, b"200 User listing finished.\n")
    assert lines[:2] == [b"200-User listing follows.\n",
                         b"200-PID       User           Host                Login time\n"]
    rows = lines[2:-1]
    assert len(rows) == 2
    seen = set()
    for row in rows:
        assert not row.endswith(b"\r\n")
        m = re.fullmatch(rb"200-(\d+) *guest {10}127\.0\.0\.1 {11}"
                         rb"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n", row)
        assert m, row
        assert len(m.group(0)) - len(b"200-") > 45
        seen.add(int(m.group(1)))
    assert seen == pids


def test_kick_ends_a_live_session_and_frees_its_record(server):
    srv, port = server()
    with guest(srv, port) as victim, console(srv, port) as admin:
        pid = session_pid(srv, victim)
        before = int(time.time())
        assert admin.command("ADMIN_KICK %d" % pid) == ["200 OK"]
        assert victim.closed()
        after = int(time.time()) + 1
        assert wait_until(lambda: any(r[1] == pid and r[0] == 0 for r in registry(srv)))
        rec = [r for r in registry(srv) if r[1] == pid][0]
        assert before <= rec[3] <= after
        # The kick's reply is recorded as negative like the refusals.
        assert any(re.fullmatch(r"\d+ 3 2 200 OK", l) for l in srv.statuslog())
        # The session is gone: kicking it again is refused.
        assert admin.command("ADMIN_KICK %d" % pid) == [
            "500 Error: The given PID does not belong to corvad."]


@pytest.mark.parametrize("argument", ["0", "-1", "-2147483648", "4294967295",
                                      "4294967297", "", "abc"])
def test_kick_refuses_what_is_no_process_id(server, argument):
    srv, port = server()
    with console(srv, port) as admin:
        assert admin.command(("ADMIN_KICK " + argument).rstrip()) == [
            "500 Error: Given PID is not valid."]


def test_kick_never_signals_a_process_that_is_no_session(server):
    srv, port = server()
    bystander = subprocess.Popen(["sleep", "30"])
    try:
        with console(srv, port) as admin:
            for pid in (bystander.pid, srv.listener.pid, 1):
                assert admin.command("ADMIN_KICK %d" % pid) == [
                    "500 Error: The given PID does not belong to corvad."]
            assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]
        assert bystander.poll() is None
        assert srv.listener.poll() is None
    finally:
        bystander.kill()
        bystander.wait()


def stream_until(admin, pattern, timeout=3.0):
    """Reads ADMIN_LOG output until a line matches `pattern`; returns the
    lines read and the time it took."""
    start = time.monotonic()
    admin.sock.settimeout(timeout)
    lines = []
    while True:
        line = admin.raw_line().decode("latin-1")
        assert line, lines
        lines.append(line)
        if re.fullmatch(pattern, line):
            return lines, time.monotonic() - start


def test_log_streams_other_sessions_also_across_a_truncation(server):
    srv, port = server()
    with console(srv, port) as admin, srv.control(port) as other:
        other.reply()
        assert admin.command("ADMIN_LOG") == ["200 Starting logfile transmission."]
        other.command("SYST")
        lines, took = stream_until(admin, r"\d+ 3 1 215 UNIX Type: L8\n")
        assert took < 2.0
        assert any(re.fullmatch(r"\d+ 2 0 SYST\n", l) for l in lines), lines
        # Nothing from before ADMIN_LOG is sent again.
        assert not any("connect" in l for l in lines), lines

        # Another party empties the status log; the streaming follows.
        with open(srv.path("/var/corvad.status"), "w"):
            pass
        other.command("SYST again")
        lines, took = stream_until(admin, r"\d+ 3 1 215 UNIX Type: L8\n")
        assert took < 2.0
        assert any(re.fullmatch(r"\d+ 2 0 SYST again\n", l) for l in lines), lines

        # Commands still work while streaming, in any case.
        admin.send("admin_getconf")
        stream_until(admin, r"500 Not implemented yet\.\r\n")
        admin.send("ADMIN_STOPLOG")
        lines, _ = stream_until(admin, r"202 Logfile transmission stopped\.\r\n")
        assert lines[-2:] == ["201 Stopping logfile transmission.\r\n",
                              "202 Logfile transmission stopped.\r\n"]
        # Streaming has ended: other sessions' entries no longer arrive.
        other.command("SYST")
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]


def test_stoplog_outside_streaming_only_replies(server):
    srv, port = server()
    with console(srv, port) as admin:
        assert admin.command("ADMIN_STOPLOG") == ["201 Stopping logfile transmission."]
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]


def test_log_given_twice_keeps_one_stream(server):
    srv, port = server()
    with console(srv, port) as admin:
        assert admin.command("ADMIN_LOG") == ["200 Starting logfile transmission."]
        admin.send("ADMIN_LOG")
        stream_until(admin, r"200 Starting logfile transmission\.\r\n")
        admin.send("ADMIN_STOPLOG")
        lines, _ = stream_until(admin, r"202 Logfile transmission stopped\.\r\n")
        assert lines[-2] == "201 Stopping logfile transmission.\r\n"
        # One 202 only: the next reply is the next command's.
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]
