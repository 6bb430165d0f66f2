"""Fixtures of the corvadctl tests: a listening corvad with an administrative
password and a FILE_AUTH user, always stopped and checked for sanitizer
reports; corvadctl run as an administrator would."""
import os
import subprocess

import pytest

import corvad_server

CORVADCTL = os.path.join(corvad_server.BIN_DIR, "corvadctl")
ADMIN_PASSWORD = "adminpw"
ROOT_PASSWORD = "rootpw"  # the sandbox's root account
# SHA-512 hash of ADMIN_PASSWORD.
ADMIN_PASS = "$6$gwadmin1$CDWuTRe9.L0Wv6mVCmYOlVxmqThQr4G01ZLIjnInCN7GHrOEhcEwh4jXod2llme1Eduawj2t4XVPHahkTWWwH/"
GUEST_PASSWORD = "guestpw"

CONFIG = """global {{
  ADMIN_PASS="{admin_pass}"
  FILE_AUTH="{{userfile}}"
  DO_CHROOT="no"
}}
"""


@pytest.fixture
def servers(tmp_path):
    yield from corvad_server.server_factory(tmp_path)


@pytest.fixture
def server(servers, tmp_path):
    """make() -> (server, port) of a listening corvad."""
    def make(admin_pass=ADMIN_PASS):
        s = servers(config=CONFIG.format(admin_pass=admin_pass),
                    users="guest %s x %s\n" % (GUEST_PASSWORD, tmp_path))
        return s, s.start_listen()

    return make


def password_file(tmp_path, admin=ADMIN_PASSWORD, root=ROOT_PASSWORD, mode=0o600, name="admin.pw"):
    path = os.path.join(str(tmp_path), name)
    with open(path, "w") as f:
        f.write("%s\n%s\n" % (admin, root))
    os.chmod(path, mode)
    return path


def ctl(*args, env=None, timeout=corvad_server.DEADLINE * 4):
    """Runs corvadctl without a controlling terminal; returns the completed
    process (text output)."""
    return subprocess.run([CORVADCTL] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=timeout, start_new_session=True, stdin=subprocess.DEVNULL, env=env)


def guest(srv, port):
    c = srv.control(port)
    c.reply()
    assert c.login("guest", GUEST_PASSWORD)[-1] == "230 User logged in."
    return c


def session_pid(srv, client):
    return srv.session_pid(client)
