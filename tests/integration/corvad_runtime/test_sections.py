"""User, group and directory sections seen through real sessions, and the
registry of logged-in sessions."""
import os

import corvad_registry
from corvad_server import wait_until
from ftp_accounts import make_home, password

CONFIG = '''global {
  ALLOWCOMMAND_SYST="yes"
  directory "/pub" {
    ALLOWCOMMAND_NOOP="no"
  }
}
user ftpcaps {
  ALLOWCOMMAND_SYST="yes"
}
user nosuchaccount {
  ALIAS="ftpuser"
}
group @ftpusers {
  ALLOWCOMMAND_SYST="no"
}
'''


def start(server):
    srv = server(config=CONFIG)
    port = srv.start_inetd()
    return srv, port


def test_group_section_applies_once_the_user_is_known(server):
    srv, port = start(server)
    make_home("ftpuser")
    with srv.control(port) as c:
        c.reply()
        assert c.command("SYST") == ["215 UNIX Type: L8"]
        assert c.command("USER ftpuser") == ["331 Password please."]
        assert c.command("SYST") == ["550 The command 'SYST' is disabled."]


def test_user_section_beats_group_section(server):
    srv, port = start(server)
    with srv.control(port) as c:
        c.reply()
        c.command("USER ftpcaps")
        assert c.command("SYST") == ["215 UNIX Type: L8"]


def test_name_without_account_sees_only_global_values(server):
    srv, port = start(server)
    with srv.control(port) as c:
        c.reply()
        c.command("USER stranger")
        assert c.command("SYST") == ["215 UNIX Type: L8"]


def test_alias_from_the_named_users_section(server):
    srv, port = start(server)
    make_home("ftpuser")
    with srv.control(port) as c:
        c.reply()
        c.command("USER nosuchaccount")
        # The session is now ftpuser's: its group section and its password.
        assert c.command("SYST") == ["550 The command 'SYST' is disabled."]
        reply = c.command("PASS " + password("ftpuser"))
        assert reply[-1] == "230 User logged in."


def test_directory_section_follows_the_session_directory(server):
    srv, port = start(server)
    home = make_home("ftpcaps")
    for sub in ("pub", "pub/deeper", "pubx"):
        os.makedirs(os.path.join(home, sub))
    with srv.control(port) as c:
        c.reply()
        c.login("ftpcaps", password("ftpcaps"))
        assert c.command("NOOP") == ["200 OK"]
        for where, reply in (("/pub", "550 The command 'NOOP' is disabled."),
                             ("/pub/deeper", "550 The command 'NOOP' is disabled."),
                             ("/pubx", "200 OK")):
            assert c.command("CWD " + where) == ["250 OK"]
            assert c.command("NOOP") == [reply], where


def test_registry_reuses_the_record_of_an_ended_session(server):
    srv, port = start(server)
    for name in ("ftpuser", "ftpcaps", "plainftp"):
        make_home(name)
    first = srv.control(port)
    first.reply()
    assert first.login("ftpuser", password("ftpuser"))[-1] == "230 User logged in."
    second = srv.control(port)
    second.reply()
    assert second.login("ftpcaps", password("ftpcaps"))[-1] == "230 User logged in."
    # The record is written just after the 230 reply.
    assert wait_until(lambda: len(srv.registry()) == 2)
    assert os.path.getsize(srv.path(corvad_registry.PATH)) == 2 * corvad_registry.RECORD_SIZE
    r = srv.registry()
    assert [(x.in_use, x.username.rstrip(b"\0"), x.hostname.rstrip(b"\0")) for x in r] == [
        (corvad_registry.IN_USE, b"ftpuser", b"127.0.0.1"), (corvad_registry.IN_USE, b"ftpcaps", b"127.0.0.1")]
    assert first.command("QUIT") == ["221 "]
    assert first.closed()
    assert wait_until(lambda: srv.registry()[0].in_use == corvad_registry.FREE)
    assert srv.registry()[0].username == b"\0" * 65
    with srv.control(port) as third:
        third.reply()
        assert third.login("ftpuser", password("ftpuser"))[-1] == "230 User logged in."
        assert wait_until(lambda: srv.registry()[0].in_use == corvad_registry.IN_USE)
        r = srv.registry()
        assert len(r) == 2 and r[0].in_use == corvad_registry.IN_USE and r[0].username.rstrip(b"\0") == b"ftpuser"
    second.close()


def test_session_without_login_leaves_the_registry_alone(server):
    srv, port = start(server)
    with srv.control(port) as c:
        c.reply()
        c.command("USER ftpuser")
        c.command("QUIT")
        assert c.closed()
    assert wait_until(lambda: any(l.endswith(" 1 0 quit") for l in srv.statuslog()))
    assert os.path.getsize(srv.path(corvad_registry.PATH)) == 0
