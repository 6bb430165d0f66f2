"""ADMIN_LOGIN's refusals."""
import pytest

from conftest import ADMIN_PASSWORD, ROOT_PASSWORD, text_log
from corvad_server import wait_until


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
