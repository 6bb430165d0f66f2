"""Configuration mistakes that switch options off silently are reported: one
text-log line for every ignored configuration line, at start and at each
re-read, with the file, the line number and why."""
import os
import re
import signal

from corvad_server import wait_until

# Each of these lines would leave DENY_LOGIN or PORT unset without a word.
FLAWED = '''global {
  LOGFILE="{dir}/text.log"
  DENY_LOGIN ="yes"
  PATH_FTPUSERS='/etc/ftpusers'
}
User guest {
  DENY_LOGIN="yes"
}
'''
EXPECTED = [
    (3, "a blank in the option name 'DENY_LOGIN '"),
    (4, "the value of PATH_FTPUSERS is not in double quotes"),
    (6, "section keywords are lower case"),
    (7, "inside the unrecognised section of line 6"),
    (8, "inside the unrecognised section of line 6"),
]
LINE = re.compile(r"^.{24} \S+\[(\d+)\]: Configuration file (\S+), line (\d+) ignored: (.*)\.$")


def reported(srv):
    """(pid, line, reason) of every problem line in the text log so far."""
    try:
        with open(os.path.join(srv.dir, "text.log")) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    out = []
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            assert m.group(2) == srv.configpath
            out.append((int(m.group(1)), int(m.group(3)), m.group(4)))
    return out


def matches(found, expected=EXPECTED):
    return len(found) == len(expected) and all(
        line == want_line and reason.startswith(want)
        for (_, line, reason), (want_line, want) in zip(found, expected))


def test_listener_reports_at_start_and_at_each_reread(server):
    srv = server(config=FLAWED)
    port = srv.start_listen()
    assert wait_until(lambda: matches(reported(srv)))
    assert {pid for pid, _, _ in reported(srv)} == {srv.listener.pid}
    # Sessions of the listener do not repeat what it reported.
    with srv.control(port) as c:
        c.reply()
        assert c.command("QUIT") == ["221 "]
    # A re-read checks the file as it is now.
    srv.write_config(FLAWED.replace('DENY_LOGIN ="yes"', 'DENY_LOGIN="yes"'))
    os.kill(srv.listener.pid, signal.SIGHUP)
    assert wait_until(lambda: len(reported(srv)) == 2 * len(EXPECTED) - 1)
    assert matches(reported(srv)[len(EXPECTED):], EXPECTED[1:])


def test_inetd_session_reports_at_start_and_at_reread(server):
    srv = server(config=FLAWED)
    port = srv.start_inetd()
    with srv.control(port) as c:
        assert c.reply() == ["220 "]
        assert matches(reported(srv))
        session = srv.procs[-1].pid
        assert {pid for pid, _, _ in reported(srv)} == {session}
        os.kill(session, signal.SIGHUP)
        assert wait_until(lambda: len(reported(srv)) == 2 * len(EXPECTED))
        assert c.command("SYST") == ["215 UNIX Type: L8"]


def test_clean_file_reports_nothing(server):
    srv = server(config='global {\n  LOGFILE="{dir}/text.log"\n  DENY_LOGIN="no"\n}\n'
                        'user guest {\n  UMASK="002"\n}\n')
    port = srv.start_inetd()
    with srv.control(port) as c:
        c.reply()
        assert c.command("QUIT") == ["221 "]
    assert wait_until(lambda: os.path.exists(os.path.join(srv.dir, "text.log")))
    with open(os.path.join(srv.dir, "text.log")) as f:
        assert "Configuration file" not in f.read()
