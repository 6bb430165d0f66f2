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
