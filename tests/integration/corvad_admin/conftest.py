"""Fixtures of the administrative console tests: a corvad with an
administrative password, a FILE_AUTH user and a text log, always stopped and
checked for sanitizer reports."""
import os
import re

import pytest

import corvad_server

ADMIN_PASSWORD = "adminpw"
ROOT_PASSWORD = "rootpw"  # the fixture root account's password
# SHA-512 hash of ADMIN_PASSWORD.
ADMIN_PASS = "$6$gwadmin1$CDWuTRe9.L0Wv6mVCmYOlVxmqThQr4G01ZLIjnInCN7GHrOEhcEwh4jXod2llme1Eduawj2t4XVPHahkTWWwH/"
GUEST_PASSWORD = "guestpw"

LOGIN = "ADMIN_LOGIN %s %s" % (ADMIN_PASSWORD, ROOT_PASSWORD)

CONFIG = """global {{
  ADMIN_PASS="{admin_pass}"
  LOGFILE="{{dir}}/corvad.log"
  FILE_AUTH="{{userfile}}"
  DO_CHROOT="no"
  CONTROL_TIMEOUT="{timeout}"
  ANONYMOUS_USER="{anonymous}"
}}
"""


def config(admin_pass=ADMIN_PASS, timeout=300, anonymous="no"):
    return CONFIG.format(admin_pass=admin_pass, timeout=timeout, anonymous=anonymous)


@pytest.fixture
def servers(tmp_path):
    yield from corvad_server.server_factory(tmp_path)


@pytest.fixture
def server(servers, tmp_path):
    """make(inetd=False, **options of config()) -> (server, port) of a
    listening corvad, or with `inetd` of a launcher that starts one corvad
    per connection (whose exit status the test can then read)."""
    def make(inetd=False, **kw):
        s = servers(config=config(**kw), users="guest %s x %s\n" % (GUEST_PASSWORD, tmp_path))
        return s, s.start_inetd() if inetd else s.start_listen()

    return make


def text_log(srv):
    try:
        with open(os.path.join(srv.dir, "corvad.log"), "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def session_pid(srv, client):
    return srv.session_pid(client)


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


# Bound of every wait for console output: far beyond what the once-a-second
# streaming needs, so that only a console that never sends fails.
WAIT = 15.0


def read_raw_until(client, last, timeout=WAIT):
    """Raw lines (bytes, line ends kept) up to and including `last`."""
    client.sock.settimeout(timeout)
    lines = []
    while True:
        line = client.raw_line()
        assert line, lines
        lines.append(line)
        if line == last:
            return lines


def stream_until(admin, pattern, timeout=WAIT):
    """Reads ADMIN_LOG output until a line matches `pattern`; returns the
    lines read."""
    admin.sock.settimeout(timeout)
    lines = []
    while True:
        line = admin.raw_line().decode("latin-1")
        assert line, lines
        lines.append(line)
        if re.fullmatch(pattern, line):
            return lines
