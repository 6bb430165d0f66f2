"""corvadctl who, kick and log against a running corvad: what an
administrator sees, and every way it can fail."""
import os
import pty
import re
import select
import signal
import subprocess
import time

import pytest

from conftest import (ADMIN_PASSWORD, CORVADCTL, GUEST_PASSWORD, ROOT_PASSWORD, ctl, guest,
                      password_file, session_pid)
from corvad_server import DEADLINE, free_port, wait_until

HEADER = "PID       User           Host                Login time"


def test_who_lists_each_logged_in_session(server, tmp_path):
    srv, port = server()
    pw = password_file(tmp_path)
    with guest(srv, port) as a, guest(srv, port) as b:
        pids = {session_pid(srv, a), session_pid(srv, b)}
        # A connection that has not logged in is no session of the listing.
        with srv.control(port) as idle:
            idle.reply()
            r = ctl("-p", port, "-a", pw, "who")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == HEADER
    rows = [re.match(r"(\d+) +guest +127\.0\.0\.1 +\w{3} \w{3} +\d+ [\d:]{8} \d{4}$", l) for l in lines[1:]]
    assert all(rows), lines
    assert {int(m.group(1)) for m in rows} == pids
    assert r.stderr == ""


def test_kick_ends_the_session_and_a_second_kick_is_refused(server, tmp_path):
    srv, port = server()
    pw = password_file(tmp_path)
    with guest(srv, port) as victim:
        pid = session_pid(srv, victim)
        r = ctl("-p", port, "-a", pw, "kick", pid)
        assert (r.returncode, r.stdout, r.stderr) == (0, "session %d ended\n" % pid, "")
        assert victim.closed()
    r = ctl("-p", port, "-a", pw, "kick", pid)
    assert r.returncode == 1
    assert r.stderr == "corvadctl: kick %d refused: The given PID does not belong to corvad.\n" % pid


def test_kick_refuses_a_process_that_is_no_session(server, tmp_path):
    srv, port = server()
    bystander = subprocess.Popen(["sleep", "30"])
    try:
        r = ctl("-p", port, "-a", password_file(tmp_path), "kick", bystander.pid)
        assert r.returncode == 1
        assert "The given PID does not belong to corvad." in r.stderr
        assert bystander.poll() is None
    finally:
        bystander.kill()
        bystander.wait()


class LineReader:
    """Lines of a pipe as they come, without a buffer that select cannot see."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.buf = b""
        self.seen = []

    def until(self, pattern, timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while b"\n" in self.buf:
                line, _, self.buf = self.buf.partition(b"\n")
                self.seen.append(line.decode("latin-1"))
                if re.fullmatch(pattern, self.seen[-1]):
                    return self.seen[-1]
            if select.select([self.fd], [], [], 0.2)[0]:
                data = os.read(self.fd, 4096)
                assert data, self.seen
                self.buf += data
        raise AssertionError("no line like %r in %r" % (pattern, self.seen))


def test_log_follows_the_sessions_readably_until_interrupted(server, tmp_path):
    srv, port = server()
    follower = subprocess.Popen([CORVADCTL, "-p", str(port), "-a", password_file(tmp_path), "log"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    out = LineReader(follower.stdout)
    try:
        out.until(r"PID +KIND +CLASS +TEXT")
        with guest(srv, port) as g:
            pid = session_pid(srv, g)
            g.command("CWD /nonexistent")
            out.until(r"%d +reply +negative +[45]\d\d .*" % pid)
        out.until(r"%d +session +quit" % pid)
        follower.send_signal(signal.SIGINT)
        rest, err = follower.communicate(timeout=15)
    finally:
        if follower.poll() is None:
            follower.kill()
            follower.wait()
    assert (follower.returncode, err) == (0, b"")
    seen = out.seen + (out.buf + rest).decode("latin-1").splitlines()
    mine = [l for l in seen if l.startswith("%d " % pid)]
    assert re.fullmatch(r"%d +session +connect 127\.0\.0\.1" % pid, mine[0])
    assert re.fullmatch(r"%d +command +USER guest" % pid, mine[2])
    # The password never reaches the administrator's terminal.
    assert re.fullmatch(r"%d +command +PASS \*\*\*\*" % pid, mine[4])
    assert any(re.fullmatch(r"%d +reply +positive +230 User logged in\." % pid, l) for l in mine)
    assert not any(GUEST_PASSWORD in l or ADMIN_PASSWORD in l or ROOT_PASSWORD in l for l in seen)


def test_passwords_are_asked_at_the_terminal_without_echo(server):
    srv, port = server()
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(CORVADCTL, [CORVADCTL, "-p", str(port), "who"])
    out = b""

    def expect(text):
        nonlocal out
        end = time.monotonic() + 15
        while text not in out and time.monotonic() < end:
            if select.select([fd], [], [], 0.2)[0]:
                try:
                    out += os.read(fd, 1024)
                except OSError:
                    break
        assert text in out, out

    try:
        expect(b"Administrative password: ")
        os.write(fd, ADMIN_PASSWORD.encode() + b"\n")
        expect(b"Root password: ")
        os.write(fd, ROOT_PASSWORD.encode() + b"\n")
        expect(HEADER.encode())
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    assert os.waitstatus_to_exitcode(status) == 0
    assert ADMIN_PASSWORD.encode() not in out and ROOT_PASSWORD.encode() not in out


@pytest.mark.parametrize("admin,root,refusal", [
    ("wrongpw", ROOT_PASSWORD, "administrative login refused: 421 Login incorrect."),
    (ADMIN_PASSWORD, "wrongpw", "administrative login refused: 421 Login incorrect."),
    ("two words", ROOT_PASSWORD, "the administrative password holds a blank or a control character"),
    (ADMIN_PASSWORD, "x" * 31, "the root password is longer than 30 characters"),
    ("", ROOT_PASSWORD, "the administrative password is empty"),
])
def test_a_refused_or_unusable_password_fails_clearly(server, tmp_path, admin, root, refusal):
    srv, port = server()
    r = ctl("-p", port, "-a", password_file(tmp_path, admin, root), "who")
    assert r.returncode == 1
    assert r.stderr.startswith("corvadctl: " + refusal), r.stderr
    assert r.stdout == ""


def test_an_empty_admin_pass_refuses_the_console(server, tmp_path):
    srv, port = server(admin_pass="")
    r = ctl("-p", port, "-a", password_file(tmp_path), "who")
    assert (r.returncode, r.stderr) == (1, "corvadctl: administrative login refused: 421 Login incorrect.\n")


def test_password_file_problems(tmp_path, server):
    srv, port = server()
    cases = [
        (password_file(tmp_path, mode=0o644, name="open.pw"), "is readable or writable by others"),
        (os.path.join(str(tmp_path), "missing.pw"), "cannot open the password file"),
        (str(tmp_path), "is not a plain file"),
    ]
    one_line = os.path.join(str(tmp_path), "one.pw")
    with open(one_line, "w") as f:
        f.write(ADMIN_PASSWORD + "\n")
    os.chmod(one_line, 0o600)
    cases.append((one_line, "must hold two lines"))
    for path, message in cases:
        r = ctl("-p", port, "-a", path, "who")
        assert r.returncode == 1 and message in r.stderr, (path, r.stderr)


def test_without_terminal_or_file_it_says_how_to_give_the_passwords(server):
    srv, port = server()
    r = ctl("-p", port, "who")
    assert (r.returncode, r.stderr) == (
        1, "corvadctl: no terminal to ask for the passwords; name a password file with -a FILE\n")


def test_a_server_that_is_not_there(tmp_path):
    port = free_port()
    r = ctl("-p", port, "-a", password_file(tmp_path), "who")
    assert (r.returncode, r.stderr) == (
        1, "corvadctl: cannot reach the server at 127.0.0.1:%d: Connection refused\n" % port)
    r = ctl("-H", "::1", "-p", port, "-a", password_file(tmp_path), "log")
    assert (r.returncode, r.stderr) == (
        1, "corvadctl: cannot reach the server at [::1]:%d: Connection refused\n" % port)


@pytest.mark.parametrize("args,message", [
    ([], "no command given"),
    (["status"], "unknown command 'status'"),
    (["kick"], "kick takes 1 argument"),
    (["who", "extra"], "who takes 0 arguments"),
    (["kick", "0"], "kick takes a process id"),
    (["kick", "-5"], "kick takes a process id"),
    (["kick", "12abc"], "kick takes a process id"),
    (["kick", "2147483648"], "kick takes a process id"),
    (["-p", "0", "who"], "the port 0 is not a number from 1 to 65535"),
    (["-p", "http", "who"], "the port http is not a number from 1 to 65535"),
    (["-H", "gateway.lan", "who"], "the host gateway.lan is not an IPv4 or IPv6 address"),
    (["-x", "who"], "invalid option"),
])
def test_bad_usage_exits_2_with_the_usage(args, message):
    r = ctl(*args)
    assert r.returncode == 2
    assert message in r.stderr
    assert "Usage: corvadctl" in r.stderr
    assert r.stdout == ""


def test_help_prints_the_usage_and_succeeds():
    for flag in ("--help", "-h"):
        r = ctl(flag)
        assert (r.returncode, r.stderr) == (0, "")
        assert r.stdout.startswith("Usage: corvadctl")


def test_a_server_that_refuses_the_connection(servers, tmp_path):
    # The admission rule closes the connection without a word.
    srv = servers(config='global {\n}\n', acl="0 0 0 0 0 0 0 0\n")
    port = srv.start_listen()
    r = ctl("-p", port, "-a", password_file(tmp_path), "who")
    assert (r.returncode, r.stderr) == (
        1, "corvadctl: no greeting from 127.0.0.1:%d: the server closed the connection\n" % port)
