"""Fixtures of the transfer tests: a corvad -D server with one FILE_AUTH user
(demo/demo) whose home is the session's root, and raw data-connection helpers
beside the raw control client."""
import os
import re
import socket

import pytest

from corvad_server import DEADLINE, CorvadServer, wait_until

class Site:
    """A running server, its user's home and logged-in clients."""

    def __init__(self, srv, port, home, logfile):
        self.srv = srv
        self.port = port
        self.home = home
        self.logfile = logfile

    def file(self, name, data=b""):
        path = os.path.join(self.home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(os.path.join(self.home, name), "rb") as f:
            return f.read()

    def control(self, host="127.0.0.1", login=True, **kw):
        c = self.srv.control(self.port, host=host, **kw)
        c.reply()
        if login:
            assert c.login("demo", "demo")[-1].startswith("230"), "login failed"
        return c

    def ftp(self, host="127.0.0.1"):
        f = self.srv.ftp(self.port, host=host)
        f.login("demo", "demo")
        return f

    def url(self, path="", host="127.0.0.1"):
        return "ftp://demo:demo@%s:%d/%s" % (host, self.port, path)

    def log(self):
        """The text log (LOGFILE of the fixture)."""
        try:
            with open(self.logfile, encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def replied(self, reply_class, text):
        """The status log holds the reply `text` with `reply_class`.  The
        session writes the entry just after the reply has gone out, so a
        client can see the reply first: wait for it, bounded."""
        return wait_until(lambda: any(
            line.split(" ", 3)[1:] == ["3", str(reply_class), text]
            for line in self.srv.statuslog()))


@pytest.fixture
def make_site(tmp_path):
    """make_site(options, args, home, chroot) -> Site; `options` are extra
    lines of the global section; without `chroot` the session works in the
    real root."""
    servers = []

    def make(options="", args=("-D",), home=None, chroot=True):
        home = home or str(tmp_path / "home")
        os.makedirs(home, exist_ok=True)
        logfile = str(tmp_path / ("srv%d.log" % len(servers)))
        # The test's options come first: the first of two equal names counts.
        config = ('global {\n%s  FILE_AUTH="{userfile}"\n  DO_CHROOT="%s"\n'
                  '  CONTROL_TIMEOUT="20"\n  LOGFILE="%s"\n}\n'
                  % (options, "yes" if chroot else "no", logfile))
        srv = CorvadServer(tmp_path / ("srv%d" % len(servers)), config=config,
                           users="demo demo x %s\n" % home)
        servers.append(srv)
        port = srv.start_listen(args=args)
        return Site(srv, port, home, logfile)

    yield make
    for srv in servers:
        srv.stop()
        assert not srv.asan_reports(), [open(p).read() for p in srv.asan_reports()]


@pytest.fixture
def site(make_site):
    return make_site()


# Data connections of a raw control client ----------------------------------

def pasv(c):
    """PASV, then the connected data socket."""
    reply = c.command("PASV")[-1]
    m = re.match(r"227 Entering Passive Mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", reply)
    assert m, reply
    n = [int(x) for x in m.groups()]
    host = "%d.%d.%d.%d" % tuple(n[:4])
    if host == "0.0.0.0":
        host = "127.0.0.1"
    return socket.create_connection((host, n[4] * 256 + n[5]), timeout=DEADLINE)


def epsv(c, host="127.0.0.1", arg=None):
    reply = c.command("EPSV" + (" " + arg if arg else ""))[-1]
    m = re.match(r"229 Entering extended passive mode \(\|\|\|(\d+)\|\)", reply)
    assert m, reply
    return socket.create_connection((host, int(m.group(1))), timeout=DEADLINE)


def port_listener(c, host="127.0.0.1"):
    """A listener of the client, named with PORT (IPv4) or EPRT (IPv6)."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    lst = socket.socket(family, socket.SOCK_STREAM)
    lst.bind((host, 0))
    lst.listen(1)
    lst.settimeout(DEADLINE)
    p = lst.getsockname()[1]
    if family == socket.AF_INET:
        arg = ",".join(host.split(".") + [str(p // 256), str(p % 256)])
        assert c.command("PORT " + arg)[-1] == "200 PORT %s:%d OK" % (host, p)
    else:
        assert c.command("EPRT |2|%s|%d|" % (host, p))[-1] == "200 EPRT %s:%d OK" % (host, p)
    return lst


def recv_all(s):
    chunks = []
    while True:
        data = s.recv(65536)
        if not data:
            break
        chunks.append(data)
    s.close()
    return b"".join(chunks)


def download(c, path, mode="pasv"):
    """RETR over a new data connection: (data, [replies])."""
    if mode == "pasv":
        data = pasv(c)
        first = c.command("RETR " + path)
        body = recv_all(data)
    else:
        lst = port_listener(c)
        c.send("RETR " + path)
        data, _ = lst.accept()
        lst.close()
        first = c.reply()
        body = recv_all(data)
    return body, [first[-1], c.reply()[-1]]


def upload(c, command, data_bytes):
    """STOR/APPE over a new data connection: [replies]."""
    data = pasv(c)
    first = c.command(command)
    data.sendall(data_bytes)
    data.close()
    return [first[-1], c.reply()[-1]]
