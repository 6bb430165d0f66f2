"""corvad started by a real inetd (Debian's openbsd-inetd) with a private
configuration file, in the foreground."""
import os
import subprocess

from corvad_server import CORVAD, free_port, listening, wait_until

INETD = "/usr/sbin/inetd"


def test_sessions_from_openbsd_inetd(server):
    srv = server(config='global {\n  HELLO_STRING="via inetd at %i"\n  QUIT_MSG="bye"\n}\n')
    port = free_port()
    conf = os.path.join(srv.dir, "inetd.conf")
    with open(conf, "w") as f:
        f.write("127.0.0.1:%d stream tcp nowait root %s corvad -i\n" % (port, CORVAD))
    # -d: foreground with debugging output; -E: keep the environment
    # (GATEWAY_ROOT and the sanitizer settings reach corvad).
    inetd = subprocess.Popen([INETD, "-d", "-E", conf], env=srv.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_until(lambda: listening(port) or inetd.poll() is not None)
        assert inetd.poll() is None
        for _ in range(2):
            with srv.control(port) as c:
                assert c.reply() == ["220 via inetd at 127.0.0.1"]
                assert c.command("USER nobody") == ["331 Password please."]
                assert c.command("QUIT") == ["221 bye"]
                assert c.closed()
        f = srv.ftp(port)
        assert f.getwelcome() == "220 via inetd at 127.0.0.1"
        f.quit()
    finally:
        inetd.terminate()
        inetd.wait(5)
    assert wait_until(lambda: sum(l.endswith(" 1 0 quit") for l in srv.statuslog()) == 3)
