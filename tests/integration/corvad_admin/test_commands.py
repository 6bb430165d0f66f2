"""The console's commands over real sessions: ADMIN_WHO, ADMIN_KICK,
ADMIN_LOG and ADMIN_STOPLOG."""
import os
import re
import signal
import subprocess
import time

import pytest

import corvad_registry
from conftest import console, guest, read_raw_until, session_pid, stream_until
from corvad_server import wait_until


def test_who_lists_the_live_sessions_with_bare_lf_lines(server):
    srv, port = server()
    with guest(srv, port) as a, guest(srv, port) as b, console(srv, port) as admin:
        pids = [session_pid(srv, a), session_pid(srv, b)]
        admin.send("admin_who")
        lines = read_raw_until(admin, b"200 User listing finished.\n")
        login_times = {r.pid: r.login_time for r in srv.registry() if r.in_use}
    assert lines[:2] == [b"200-User listing follows.\n",
                         b"200-PID       User           Host                Login time\n"]
    expected = sorted(("200-%-10d%-15s%-20s%s\n" % (pid, "guest", "127.0.0.1",
                                                     time.ctime(login_times[pid]))).encode()
                      for pid in pids)
    assert sorted(lines[2:-1]) == expected


def test_kick_ends_a_live_session_and_frees_its_record(server):
    srv, port = server()
    with guest(srv, port) as victim, console(srv, port) as admin:
        pid = session_pid(srv, victim)
        before = int(time.time())
        assert admin.command("ADMIN_KICK %d" % pid) == ["200 OK"]
        assert victim.closed()
        after = int(time.time()) + 1
        assert wait_until(lambda: any(r.pid == pid and r.in_use == corvad_registry.FREE for r in srv.registry()))
        rec = [r for r in srv.registry() if r.pid == pid][0]
        assert before <= rec.login_time <= after
        # The kick's reply is recorded as negative like the refusals (the
        # entry follows the reply's write, so it may come a moment later).
        assert wait_until(lambda: any(re.fullmatch(r"\d+ 3 2 200 OK", l) for l in srv.statuslog()))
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
            for pid in (bystander.pid, srv.listener.pid):
                assert admin.command("ADMIN_KICK %d" % pid) == [
                    "500 Error: The given PID does not belong to corvad."]
            assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]
        assert bystander.poll() is None
        assert srv.listener.poll() is None
    finally:
        bystander.kill()
        bystander.wait()


def test_log_streams_other_sessions_also_across_a_truncation(server):
    srv, port = server()
    with console(srv, port) as admin, srv.control(port) as other:
        other.reply()
        status = srv.path("/var/corvad.status")
        assert admin.command("ADMIN_LOG") == ["200 Starting logfile transmission."]
        # Written the moment the reply is seen: new, so it is sent.  The
        # console's own entry of that reply is the one entry left out.
        with open(status, "a") as f:
            f.write("1 2 0 written at once\n")
        lines = stream_until(admin, r"1 2 0 written at once\n")
        other.command("SYST")
        lines += stream_until(admin, r"\d+ 3 1 215 UNIX Type: L8\n")
        assert any(re.fullmatch(r"\d+ 2 0 SYST\n", l) for l in lines), lines
        assert not any("Starting logfile transmission" in l for l in lines), lines
        # Nothing from before ADMIN_LOG is sent.
        assert not any("connect" in l for l in lines), lines

        # Another party empties the status log; the streaming follows.
        with open(status, "w"):
            pass
        other.command("SYST again")
        lines = stream_until(admin, r"\d+ 3 1 215 UNIX Type: L8\n")
        assert any(re.fullmatch(r"\d+ 2 0 SYST again\n", l) for l in lines), lines

        # The log reaches its size limit: the other session's next entry
        # empties it and starts it again, and the streaming follows that too.
        with open(status, "a") as f:
            f.write("1 2 0 filler\n" * (102401 // 13 + 1))
        stream_until(admin, r"1 2 0 filler\n")
        other.command("SYST after limit")
        lines = stream_until(admin, r"\d+ 3 1 215 UNIX Type: L8\n")
        assert any(re.fullmatch(r"\d+ 2 0 SYST after limit\n", l) for l in lines), lines
        assert os.path.getsize(status) < 1000

        # Commands still work while streaming, in any case.
        admin.send("admin_getconf")
        stream_until(admin, r"500 Not implemented yet\.\r\n")
        admin.send("ADMIN_STOPLOG")
        lines = stream_until(admin, r"202 Logfile transmission stopped\.\r\n")
        assert lines[-2:] == ["201 Stopping logfile transmission.\r\n",
                              "202 Logfile transmission stopped.\r\n"]
        # Streaming has ended: other sessions' entries no longer arrive.
        other.command("SYST")
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]


def test_log_given_twice_keeps_one_stream(server):
    srv, port = server()
    with console(srv, port) as admin:
        assert admin.command("ADMIN_LOG") == ["200 Starting logfile transmission."]
        admin.send("ADMIN_LOG")
        stream_until(admin, r"200 Starting logfile transmission\.\r\n")
        admin.send("ADMIN_STOPLOG")
        lines = stream_until(admin, r"202 Logfile transmission stopped\.\r\n")
        assert lines[-2] == "201 Stopping logfile transmission.\r\n"
        # One 202 only: the next reply is the next command's.
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]


def test_record_left_by_a_killed_session_is_not_in_use(server):
    """inetd mode has no listening process to clear the record of a session
    killed with -9; after pid reuse a kick would hit an unrelated process."""
    srv, port = server(inetd=True)
    victim = guest(srv, port)
    pid = session_pid(srv, victim)
    os.kill(pid, signal.SIGKILL)
    assert victim.closed()
    victim.close()
    assert wait_until(lambda: all(p.poll() is not None for p in srv.procs))
    assert [(r.in_use, r.pid, r.user) for r in srv.registry()] == [(corvad_registry.IN_USE, pid, "guest")]   # still marked in use
    bystander = subprocess.Popen(["sleep", "30"])
    try:
        # The same record once the pid has gone to another process.
        corvad_registry.write(srv.path(corvad_registry.PATH),
                              [r._replace(pid=bystander.pid) for r in srv.registry()])
        with guest(srv, port) as alive, console(srv, port) as admin:
            alive_pid = session_pid(srv, alive)
            admin.send("ADMIN_WHO")
            lines = read_raw_until(admin, b"200 User listing finished.\n")
            assert [l.split()[0] for l in lines[2:-1]] == [b"200-%d" % alive_pid]
            for stale in (bystander.pid, pid):
                assert admin.command("ADMIN_KICK %d" % stale) == [
                    "500 Error: The given PID does not belong to corvad."]
            assert bystander.poll() is None
            # The live session's login took the stale record.
            assert [(r.in_use, r.pid) for r in srv.registry()] == [(corvad_registry.IN_USE, alive_pid)]
    finally:
        bystander.kill()
        bystander.wait()
