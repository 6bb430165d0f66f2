"""Fixtures of the administrative console tests: a corvad with an
administrative password, a FILE_AUTH user and a text log, always stopped and
checked for sanitizer reports."""
import pytest

from corvad_server import CorvadServer

ADMIN_PASSWORD = "adminpw"
ROOT_PASSWORD = "rootpw"  # the fixture root account's password
# SHA-512 hash of ADMIN_PASSWORD.
ADMIN_PASS = "$6$gwadmin1$CDWuTRe9.L0Wv6mVCmYOlVxmqThQr4G01ZLIjnInCN7GHrOEhcEwh4jXod2llme1Eduawj2t4XVPHahkTWWwH/"
GUEST_PASSWORD = "guestpw"

CONFIG = """global {{
  ADMIN_PASS="{admin_pass}"
  LOGFILE="{{dir}}/corvad.log"
  FILE_AUTH="{{userfile}}"
  DO_CHROOT="no"
  CONTROL_TIMEOUT="{timeout}"
}}
"""


def config(admin_pass=ADMIN_PASS, timeout=300):
    return CONFIG.format(admin_pass=admin_pass, timeout=timeout)


@pytest.fixture
def server(tmp_path):
    """make(**options of config()) -> (server, port) of a listening corvad."""
    servers = []

    def make(**kw):
        s = CorvadServer(tmp_path / str(len(servers)), config=config(**kw),
                         users="guest %s x %s\n" % (GUEST_PASSWORD, tmp_path))
        servers.append(s)
        return s, s.start_listen()

    yield make
    for s in servers:
        s.stop()
    for s in servers:
        reports = s.asan_reports()
        assert not reports, open(reports[0]).read()
