"""Greeting and the first commands, from an inetd-style launcher and -D."""
import pytest


@pytest.mark.parametrize("mode", ["inetd", "listen"])
def test_greeting_syst_quit(server, mode):
    srv = server(config='global {\n  HELLO_STRING="ready at %i"\n  QUIT_MSG="bye"\n}\n')
    port = srv.start_inetd() if mode == "inetd" else srv.start_listen()
    with srv.control(port) as c:
        assert c.reply() == ["220 ready at 127.0.0.1"]
        assert c.command("SYST") == ["215 UNIX Type: L8"]
        assert c.command("NOOP") == ["503 USER expected."]
        assert c.command("QUIT") == ["221 bye"]
        assert c.closed()


def test_ftplib_session_in_listen_mode(server, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    srv = server(config='global {\n  FILE_AUTH="{userfile}"\n  QUIT_MSG="bye"\n}\n',
                 users="guest secret x %s\n" % home)
    port = srv.start_listen()
    f = srv.ftp(port)
    assert f.getwelcome() == "220 "
    assert f.login("guest", "secret").startswith("230")
    assert f.sendcmd("SYST") == "215 UNIX Type: L8"
    assert f.sendcmd("FEAT").splitlines()[0] == "211-Extensions supported:"
    assert f.sendcmd("HELP SIZE") == "214 Syntax: <sp> pathname"
    assert f.sendcmd("SITE HELP").splitlines()[-1] == "211 site md5 <filename>"
    assert f.sendcmd("ALLO 100") == "200 OK"
    assert f.quit() == "221 bye"
