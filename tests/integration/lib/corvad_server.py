"""Running corvad in integration tests.

    srv = CorvadServer(tmp_path, config='global {\n  HELLO_STRING="hi"\n}\n',
                       users="demo demo x /tmp/files\n")
    port = srv.start_listen()        # corvad -D on a free port, waits for it
    port = srv.start_inetd()         # a launcher that starts corvad -i per
                                     # connection, like inetd (socket on 0-2)
    with srv.control(port) as c:     # raw client that sees exact reply lines
        assert c.reply() == ["220 hi"]
        assert c.command("QUIT") == ["221 "]
    ftp = srv.ftp(port)              # ftplib.FTP, connected
    srv.stop()                       # ends and reaps every process it started

As a pytest fixture that stops every server and fails on sanitizer reports:

    @pytest.fixture
    def server(tmp_path):
        yield from corvad_server.server_factory(tmp_path)

State files live in srv.root (GATEWAY_ROOT): the configuration at
root/var/corvad.conf, root/var/run/corvadutmp, root/var/corvad.status.  The
user file (FILE_AUTH) is written to srv.userfile when `users` is given; the
configuration text may name it as {userfile}.  Sanitizer reports of the dev
build go to files under srv.dir (see asan_reports()).
"""
import ftplib
import os
import re
import signal
import socket
import subprocess
import threading
import time

import corvad_registry

BIN_DIR = os.environ.get("GW_BIN_DIR", "")
CORVAD = os.path.join(BIN_DIR, "corvad")
DEADLINE = 5.0


def free_port(family=socket.AF_INET):
    """A TCP port that nothing listens on at the moment."""
    with socket.socket(family, socket.SOCK_STREAM) as s:
        s.bind(("", 0))
        return s.getsockname()[1]


def listening(port, tables=("/proc/net/tcp", "/proc/net/tcp6")):
    """True when a socket of this network namespace listens on `port` (over
    IPv4 or IPv6; `tables` narrows it to one)."""
    for table in tables:
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        return True
        except FileNotFoundError:
            pass
    return False


def wait_until(predicate, timeout=DEADLINE, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def sanitizer_env(report_dir):
    """Environment for the dev build's sanitizers.  Reports go to files, not
    to descriptor 2, which is the client's control connection.  Leak
    detection is off: a logged-in session changes its root and its user id,
    after which LeakSanitizer can no longer inspect the process: its exit
    then hangs in the leak check (and a report could not be written inside
    the changed root anyway)."""
    prefix = os.path.join(report_dir, "asan")
    return {
        "ASAN_OPTIONS": "detect_leaks=0:log_path=" + prefix,
        "UBSAN_OPTIONS": "print_stacktrace=1:log_path=" + prefix,
    }


class ControlClient:
    """A raw FTP control connection: exact reply lines, CR LF removed."""

    def __init__(self, host, port, timeout=DEADLINE, source=None, family=None):
        if family is None:
            family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        if source:
            self.sock.bind((source, 0))
        self.sock.connect((host, port))
        self.buf = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.sock.close()

    def raw_line(self):
        """The next line as bytes, with its CR LF (or what arrived before the
        connection closed); b"" at end of input."""
        while b"\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                line, self.buf = self.buf, b""
                return line
            self.buf += data
        line, _, self.buf = self.buf.partition(b"\n")
        return line + b"\n"

    def line(self):
        """The next line as text without its line end; every reply line must
        end in CR LF."""
        raw = self.raw_line()
        if not raw:
            raise EOFError("control connection closed")
        assert raw.endswith(b"\r\n"), raw
        return raw[:-2].decode("latin-1")

    def reply(self):
        """One whole reply as a list of lines: a line "ddd-..." continues
        until a line "ddd ..." with the same code."""
        first = self.line()
        lines = [first]
        m = re.match(r"(\d{3})-", first)
        while m:
            nxt = self.line()
            lines.append(nxt)
            if nxt.startswith(m.group(1) + " "):
                break
        return lines

    def send(self, text, end=b"\r\n"):
        data = text.encode("latin-1") if isinstance(text, str) else text
        self.sock.sendall(data + end)

    def command(self, text, end=b"\r\n"):
        self.send(text, end)
        return self.reply()

    def login(self, name, password):
        assert self.command("USER " + name) == ["331 Password please."]
        return self.command("PASS " + password)

    def closed(self, timeout=DEADLINE):
        """True when the server closes the connection within `timeout`
        (anything still sent before the close is discarded)."""
        self.sock.settimeout(timeout)
        try:
            while True:
                data = self.sock.recv(4096)
                if not data:
                    return True
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True


class CorvadServer:
    def __init__(self, tmp_path, config="global {\n}\n", users=None, acl=None, env=None):
        self.dir = str(tmp_path)
        self.root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(self.root, "var", "run"), exist_ok=True)
        self.userfile = os.path.join(self.dir, "users")
        self.configpath = os.path.join(self.root, "var", "corvad.conf")
        if users is not None:
            with open(self.userfile, "w") as f:
                f.write(users)
        self.write_config(config)
        if acl is not None:
            self.write_acl(acl)
        self.env = dict(os.environ, GATEWAY_ROOT=self.root)
        self.env.update(sanitizer_env(self.dir))
        self.env.update(env or {})
        self._procs = []
        # Spawns of the inetd-style launcher under way: a client may see its
        # session's greeting before Popen has returned in the launcher.
        self._spawning = 0
        self._spawned = threading.Condition()
        self.listener = None
        self.launcher_stop = None

    # Files ------------------------------------------------------------------
    def write_config(self, text):
        with open(self.configpath, "w") as f:
            f.write(text.replace("{userfile}", self.userfile).replace("{dir}", self.dir))

    def write_acl(self, text):
        with open(os.path.join(self.root, "var", "AclServices.conf"), "w") as f:
            f.write(text)

    def path(self, documented):
        """The file behind a documented path such as /var/corvad.status."""
        return os.path.join(self.root, documented.lstrip("/"))

    def statuslog(self):
        try:
            with open(self.path("/var/corvad.status"), "rb") as f:
                return f.read().decode("latin-1").splitlines()
        except FileNotFoundError:
            return []

    def registry(self):
        """The records of the session registry (corvad_registry.Record)."""
        return corvad_registry.read(self.path(corvad_registry.PATH))

    def asan_reports(self):
        return [os.path.join(self.dir, n) for n in os.listdir(self.dir) if n.startswith("asan")]

    def session_pid(self, client):
        """The process id of the session behind `client`: the session is
        tagged with a command line of its own, whose status-log entry carries
        the pid."""
        tag = "SYST %x" % id(client)
        client.command(tag)
        for line in self.statuslog():
            m = re.match(r"(\d+) 2 0 %s$" % re.escape(tag), line)
            if m:
                return int(m.group(1))
        raise AssertionError("no status-log entry for " + tag)

    # Processes --------------------------------------------------------------
    @property
    def procs(self):
        """Every corvad process started here, in order (sessions of the
        launcher included, also those whose greeting was just read)."""
        with self._spawned:
            self._spawned.wait_for(lambda: self._spawning == 0, timeout=DEADLINE)
            return list(self._procs)

    def popen(self, args, **kw):
        p = subprocess.Popen([CORVAD] + list(args), env=self.env, **kw)
        with self._spawned:
            self._procs.append(p)
        return p

    def start_listen(self, args=("-D",), port=None, wait=True):
        """corvad in a listening mode (default -D) on a free port (given as
        -p; a PORT option in the configuration wins).  With `wait`, returns
        once it listens on IPv4 and IPv6.  Returns the port."""
        port = port or free_port()
        self.listener = self.popen(list(args) + ["-p", str(port)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if wait:
            # Both listeners: IPv4 comes up first, IPv6 right after it.
            up = lambda: all(listening(port, (t,)) for t in ("/proc/net/tcp", "/proc/net/tcp6"))
            assert wait_until(lambda: up() or self.listener.poll() is not None)
            assert self.listener.poll() is None, self.listener.communicate()
        return port

    def start_inetd(self, args=("-i",), host="0.0.0.0", family=socket.AF_INET):
        """A launcher like inetd: it accepts on a free port and starts
        `corvad -i` for each connection with the socket on descriptors 0 to
        2.  Returns the port."""
        srv = socket.socket(family, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind((host, 0))
        srv.listen(16)
        srv.settimeout(0.2)
        stop = threading.Event()
        self.launcher_stop = stop

        def loop():
            while not stop.is_set():
                try:
                    conn, _ = srv.accept()
                except socket.timeout:
                    continue
                except OSError:
                    break
                with self._spawned:
                    self._spawning += 1
                fd = conn.fileno()
                try:
                    self.popen(args, stdin=fd, stdout=fd, stderr=fd)
                finally:
                    conn.close()
                    with self._spawned:
                        self._spawning -= 1
                        self._spawned.notify_all()
            srv.close()

        threading.Thread(target=loop, daemon=True).start()
        return srv.getsockname()[1]

    def control(self, port, host="127.0.0.1", **kw):
        return ControlClient(host, port, **kw)

    def ftp(self, port, host="127.0.0.1"):
        f = ftplib.FTP()
        f.connect(host, port, timeout=DEADLINE)
        return f

    def stop(self):
        """Ends the launcher and every corvad process started here (SIGTERM,
        then SIGKILL), reaps them, and returns their exit statuses."""
        if self.launcher_stop:
            self.launcher_stop.set()
        statuses = []
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            if p.stdout:
                p.stdout.close()
            if p.stderr:
                p.stderr.close()
            statuses.append(p.returncode)
        with self._spawned:
            self._procs = []
        return statuses


def server_factory(tmp_path):
    """Generator for a pytest fixture: yields make(**kw) -> CorvadServer (each
    in its own folder under tmp_path); afterwards stops them all and fails
    when a sanitizer wrote a report."""
    servers = []

    def make(**kw):
        s = CorvadServer(os.path.join(str(tmp_path), str(len(servers))), **kw)
        servers.append(s)
        return s

    yield make
    for s in servers:
        s.stop()
    for s in servers:
        reports = s.asan_reports()
        assert not reports, open(reports[0]).read()
