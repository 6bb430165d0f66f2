"""ADMIN_LOGIN and its refusals, and the administrative loop: unknown
commands, no control timeout, ADMIN_GETCONF, ADMIN_QUIT, end of input."""
import re
import time

import pytest

from conftest import (ADMIN_PASSWORD, LOGIN, ROOT_PASSWORD, console, guest,
                      text_log)
from corvad_server import DEADLINE, wait_until


@pytest.mark.parametrize("argument,options", [
    (ADMIN_PASSWORD, {}),                                         # one word only
    ("", {}),                                                     # no words
    ("%s %s" % (ADMIN_PASSWORD, ROOT_PASSWORD), {"admin_pass": ""}),  # console off
    ("wrongpw %s" % ROOT_PASSWORD, {}),                           # wrong admin password
    ("%s wrongpw" % ADMIN_PASSWORD, {}),                          # wrong root password
    ("%s %s" % (ROOT_PASSWORD, ADMIN_PASSWORD), {}),              # the two swapped
    ("%s %sx" % (ADMIN_PASSWORD, ROOT_PASSWORD), {}),             # root password with a tail
    ("%s %s" % (ADMIN_PASSWORD + "x" * 30, ROOT_PASSWORD), {}),   # word over 30
    # Accepting any FTP password never stands in for root's password.
    ("%s wrongpw" % ADMIN_PASSWORD, {"anonymous": "yes"}),
])
def test_refused_login_closes_the_connection(server, argument, options):
    srv, port = server(**options)
    with srv.control(port) as c:
        c.reply()
        # Every refusal waits: a wrong administrative password and a wrong
        # root password take at least the same pause.
        start = time.monotonic()
        assert c.command(("ADMIN_LOGIN " + argument).rstrip()) == ["421 Login incorrect."]
        assert time.monotonic() - start >= 1.0
        assert c.closed()
    assert wait_until(lambda: "Administrative login FAILED\n" in text_log(srv))
    assert "SUCCESSFUL" not in text_log(srv)
    # A refused password is as secret as a right one.
    for log in ("\n".join(srv.statuslog()), text_log(srv)):
        assert not any(word in log for word in argument.split()), log


# However the command word is written, the passwords never reach a log.
@pytest.mark.parametrize("word,logged", [
    ("ADMIN_LOGIN", "ADMIN_LOGIN"),
    ("admin_Login", "admin_Login"),
    ("ADMIN_\x01LOGIN", "ADMIN_?LOGIN"),  # control bytes are dropped before matching, shown as ? in the log
])
def test_login_before_user_and_no_password_in_any_log(server, word, logged):
    srv, port = server()
    with srv.control(port) as c:
        c.reply()
        assert c.command("%s %s %s" % (word, ADMIN_PASSWORD, ROOT_PASSWORD)) == [
            "230 Administrative login successful."]
        assert c.command("ADMIN_GETCONF") == ["500 Not implemented yet."]
    assert wait_until(lambda: "Administrative login SUCCESSFUL\n" in text_log(srv))
    status = srv.statuslog()
    assert any(re.fullmatch(r"\d+ 2 0 %s \*\*\*" % re.escape(logged), l) for l in status), status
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
    # Two seconds: time enough for the console's own ADMIN_LOGIN on a loaded
    # machine, since the timeout runs until the login has stopped it.
    srv, port = server(timeout=2)
    with console(srv, port) as admin, srv.control(port) as plain:
        plain.reply()
        assert admin.command("NOOP") == ['500 Unknown command: "NOOP"']
        assert admin.command("USER guest") == ['500 Unknown command: "USER guest"']
        assert admin.command("") == ['500 Unknown command: ""']
        # An ordinary session of the same server is kicked after the timeout
        # (not logged in, it hits the login time limit, which the control
        # timeout shortens); the console, idle for longer than that
        # afterwards, stays.
        assert plain.reply() == ["421 Login timeout."]
        time.sleep(2.5)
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


def test_stoplog_outside_streaming_only_replies(server):
    srv, port = server()
    with console(srv, port) as admin:
        assert admin.command("ADMIN_STOPLOG") == ["201 Stopping logfile transmission."]
        assert admin.command("ADMIN_GETCONF") == ["500 Not implemented yet."]


@pytest.mark.parametrize("lines,status", [
    (["ADMIN_LOGIN wrongpw " + ROOT_PASSWORD], 1),  # refused
    ([LOGIN, "ADMIN_QUIT"], 0),
    ([LOGIN], 0),                                   # end of input
    ([LOGIN, "ADMIN_LOG"], 0),                      # end of input while streaming
], ids=["refused", "quit", "end", "end-streaming"])
def test_exit_status_of_the_session(server, lines, status):
    srv, port = server(inetd=True)
    with srv.control(port) as c:
        c.reply()
        for line in lines:
            c.send(line)
        c.sock.shutdown(1)
        assert c.closed()
    session = srv.procs[-1]
    assert session.wait(DEADLINE) == status
