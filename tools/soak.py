#!/usr/bin/env python3
"""Soak run of corvad: a listener (-D) and 14 clients at once for MINUTES.

Runs inside the integration sandbox (tools/soak.sh starts it there).  Seven
ftplib and seven curl clients work in folders of their own on files of random
sizes up to 64 MiB: RETR, STOR, APPE, REST with both, LIST and NLST, rename,
delete, ABOR, and connections dropped in mid-transfer.  Every byte moved is
checked: each upload against the file on the server's disk, each download
against the client's mirror.  Meanwhile the configuration is rewritten and
re-read (SIGHUP), and now and then a 15th client must be refused while the
14 hold sessions.  At the end: every mirror equals the server's file, the
files nobody wrote are unchanged, every session has ended, no registry record
is in use, the status log is below its limit, and the listener has the
descriptors and memory it had at the start.

    soak.py --minutes N --work DIR [--seed S]     (corvad from $GW_BIN_DIR)
"""
import argparse
import ftplib
import hashlib
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration", "lib"))
import corvad_registry  # noqa: E402  (found through the path above)

MIB = 1 << 20
CLIENTS = 14
MAX_SIZE = 64 * MIB
BUDGET = 96 * MIB            # bytes one client keeps on the server at most
STATUSLOG_LIMIT = 102401     # the status log is emptied at this size
NET_TIMEOUT = 60             # seconds a client waits on one socket operation
USER, PASSWORD = "soak", "soak"


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.failures = []

    def add(self, key, n=1):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + n

    def fail(self, text):
        with self.lock:
            self.failures.append(text)
        print("FAIL: " + text, flush=True)


STATS = Stats()


def sha_file(path, offset=0):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        f.seek(offset)
        while True:
            b = f.read(MIB)
            if not b:
                return h.hexdigest()
            h.update(b)


def random_size(rng):
    if rng.random() < 0.05:
        return 0
    return min(MAX_SIZE, int(2 ** rng.uniform(0, 26)))


def write_random(path, size):
    """Writes `size` random bytes to a part file beside `path` and returns
    its name: what the next upload sends."""
    chunk_path = path + ".part"
    with open(chunk_path, "wb") as part:
        left = size
        while left:
            b = os.urandom(min(left, MIB))
            part.write(b)
            left -= len(b)
    return chunk_path


def apply_part(mirror, part, how, offset=0):
    """Puts the uploaded part into the mirror the way the server does."""
    if how == "store":
        os.replace(part, mirror)
        return
    with open(part, "rb") as src, open(mirror, "r+b" if os.path.exists(mirror) else "wb") as dst:
        if how == "append":
            dst.seek(0, os.SEEK_END)
        else:
            dst.seek(offset)
        while True:
            b = src.read(MIB)
            if not b:
                break
            dst.write(b)
    os.unlink(part)


class Hold:
    """The 15th-client check: workers park in an open session while it is held."""

    def __init__(self):
        self.cond = threading.Condition()
        self.held = False
        self.parked = set()
        self.session_ends = 0

    def checkpoint(self, worker):
        with self.cond:
            if not self.held:
                return
        worker.park()
        with self.cond:
            self.parked.add(worker.index)
            self.cond.notify_all()
            self.cond.wait_for(lambda: not self.held)
            self.parked.discard(worker.index)
        worker.unpark()

    def session_ended(self):
        with self.cond:
            self.session_ends += 1


class Worker(threading.Thread):
    def __init__(self, index, soak):
        super().__init__(daemon=True)
        self.index = index
        self.soak = soak
        self.rng = random.Random(soak.seed * 1000 + index)
        self.name_dir = "w%02d" % index
        self.remote = os.path.join(soak.home, self.name_dir)
        self.mirror = os.path.join(soak.mirror, self.name_dir)
        os.makedirs(self.remote)
        os.makedirs(self.mirror)
        self.host = "::1" if index % 4 == 3 else "127.0.0.1"
        self.ftp = None
        self.counter = 0

    # Sessions ----------------------------------------------------------------
    def connect(self):
        # A session that just ended may not be reaped yet: the listener then
        # still counts 14 and turns a new client away.
        for attempt in range(100):
            f = ftplib.FTP()
            try:
                f.connect(self.host, self.soak.port, timeout=NET_TIMEOUT)
                break
            except (EOFError, ftplib.error_temp) as e:
                f.close()
                if isinstance(e, ftplib.error_temp) and not str(e).startswith("421"):
                    raise
                STATS.add("refused while 14 ran")
                time.sleep(0.05)
        else:
            raise OSError("refused 100 times in a row")
        f.login(USER, PASSWORD)
        f.set_pasv(self.rng.random() < 0.7)
        STATS.add("sessions")
        return f

    def session(self):
        if self.ftp is None:
            self.ftp = self.connect()
        return self.ftp

    def drop(self, polite=True):
        if self.ftp is not None:
            try:
                if polite:
                    self.ftp.quit()
                else:
                    self.ftp.sock.close()
            except (OSError, EOFError, ftplib.Error):
                pass
            try:
                self.ftp.close()
            except OSError:
                pass
            self.ftp = None
            self.soak.hold.session_ended()

    def park(self):
        self.session()

    def unpark(self):
        pass

    # Files -------------------------------------------------------------------
    def names(self):
        return sorted(n for n in os.listdir(self.mirror) if not n.endswith(".part"))

    def used(self):
        return sum(os.path.getsize(os.path.join(self.mirror, n)) for n in self.names())

    def new_name(self):
        self.counter += 1
        return "f%d-%d.bin" % (self.index, self.counter)

    def check_upload(self, name, what):
        """The server's file equals the mirror right after the 226."""
        remote = os.path.join(self.remote, name)
        local = os.path.join(self.mirror, name)
        if not os.path.exists(remote):
            STATS.fail("%s %s/%s: not on the server after 226" % (what, self.name_dir, name))
        elif sha_file(remote) != sha_file(local):
            STATS.fail("%s %s/%s: server file differs from the bytes sent (%d vs %d bytes)"
                       % (what, self.name_dir, name, os.path.getsize(remote), os.path.getsize(local)))
        STATS.add("checked uploads")

    def pick(self):
        names = self.names()
        return self.rng.choice(names) if names else None

    def after_interrupted(self, name, how, part, sent, session, before=None):
        """An upload cut short (ABOR, a dropped connection, a killed client):
        once the session that served it has ended (pid `session`, None when
        the client had none) the file holds the old content (APPE) and then
        a piece of the bytes sent from their start, exactly what arrived.
        A client killed before its upload reached the data phase leaves the
        file untouched: `before` is the file's identity from before the
        upload when the client may have died that early.  The mirror then
        takes the server's file."""
        remote = os.path.join(self.remote, name)
        local = os.path.join(self.mirror, name)
        if session is not None and not self.soak.wait_ended(session):
            STATS.fail("%s/%s: its session %d still runs 60 s after the upload was cut"
                       % (self.name_dir, name, session))
        old = os.path.getsize(local) if how == "append" and os.path.exists(local) else 0
        got = os.path.getsize(remote) if os.path.exists(remote) else -1
        if before is not None and file_identity(remote) == before:
            if sha_file(remote) != sha_file(local):
                STATS.fail("cut %s of %s/%s: the server's file changed, its size and times did not"
                           % (how, self.name_dir, name))
        elif got < old or got - old > sent:
            STATS.fail("cut %s of %s/%s: %d bytes on the server, %d before and %d sent"
                       % (how, self.name_dir, name, got, old, sent))
        else:
            with open(remote, "rb") as r, open(local if old else os.devnull, "rb") as l, \
                    open(part, "rb") as p:
                if r.read(old) != l.read(old) or r.read() != p.read(got - old):
                    STATS.fail("cut %s of %s/%s: the server's %d bytes are not the old content "
                               "and the start of the bytes sent" % (how, self.name_dir, name, got))
        STATS.add("checked cut uploads")
        if got >= 0:
            shutil.copyfile(remote, local)
        elif os.path.exists(local):
            os.unlink(local)
        os.unlink(part)

    # Operations (ftplib) ----------------------------------------------------
    def upload(self, name, how, offset=0, interrupt=None):
        """STOR (how "store" or "rest") or APPE of fresh random bytes."""
        size = random_size(self.rng)
        local = os.path.join(self.mirror, name)
        part = write_random(local, size)
        f = self.session()
        f.voidcmd("TYPE I")  # a listing before left the session in ASCII mode
        cmd = ("APPE " if how == "append" else "STOR ") + self.name_dir + "/" + name
        conn = f.transfercmd(cmd, rest=offset if how == "rest" else None)
        sent = 0
        cut_at = self.rng.randrange(size) if interrupt and size else None
        with open(part, "rb") as src:
            while True:
                b = src.read(256 * 1024)
                if not b:
                    break
                if cut_at is not None and sent + len(b) > cut_at:
                    b = b[:cut_at - sent]
                    conn.sendall(b)
                    sent += len(b)
                    break
                conn.sendall(b)
                sent += len(b)
        if cut_at is not None:
            if interrupt == "abor":
                try:
                    f.abort()
                except (OSError, EOFError, ftplib.Error):
                    pass
                conn.close()
                STATS.add("ABOR uploads")
            else:
                conn.close()
                STATS.add("dropped uploads")
            # A session still reading what came before the cut may write
            # on after it: the check waits for its end.
            session = self.soak.session_of(f.sock.getsockname()[1])
            self.drop(polite=False)
            self.after_interrupted(name, how, part, sent, session)
            return
        conn.close()
        f.voidresp()
        STATS.add("bytes up", sent)
        apply_part(local, part, how, offset)
        self.check_upload(name, {"store": "STOR", "append": "APPE", "rest": "REST+STOR"}[how])

    def download(self, name, offset=0, interrupt=None):
        local = os.path.join(self.mirror, name)
        size = os.path.getsize(local)
        f = self.session()
        f.voidcmd("TYPE I")
        conn = f.transfercmd("RETR " + self.name_dir + "/" + name, rest=offset or None)
        h = hashlib.sha256()
        got = 0
        cut_at = self.rng.randrange(size - offset) if interrupt and size > offset else None
        while True:
            b = conn.recv(256 * 1024)
            if not b:
                break
            h.update(b)
            got += len(b)
            if cut_at is not None and got >= cut_at:
                break
        if cut_at is not None:
            if interrupt == "abor":
                try:
                    f.abort()
                except (OSError, EOFError, ftplib.Error):
                    pass
                STATS.add("ABOR downloads")
            else:
                STATS.add("dropped downloads")
            conn.close()
            self.drop(polite=False)
            # The file on the server is untouched.
            if sha_file(os.path.join(self.remote, name)) != sha_file(local):
                STATS.fail("interrupted RETR changed %s/%s" % (self.name_dir, name))
            return
        conn.close()
        f.voidresp()
        STATS.add("bytes down", got)
        if got != size - offset or h.hexdigest() != sha_file(local, offset):
            STATS.fail("RETR %s/%s at %d: %d bytes, checksum %s" % (
                self.name_dir, name, offset, got,
                "matches" if h.hexdigest() == sha_file(local, offset) else "differs"))
        STATS.add("checked downloads")

    def listing(self):
        f = self.session()
        if self.rng.random() < 0.5:
            got = sorted(os.path.basename(n) for n in f.nlst(self.name_dir))
            what = "NLST"
        else:
            lines = []
            f.retrlines("LIST " + self.name_dir, lines.append)
            got = sorted(l.split(None, 8)[-1] for l in lines if l and not l.startswith("total"))
            what = "LIST"
        want = self.names()
        if got != want:
            STATS.fail("%s %s: %s, expected %s" % (what, self.name_dir, got, want))
        STATS.add(what)

    def rename(self, name):
        new = self.new_name()
        # The new name is a bare name (RNTO takes no '/'), in the session directory.
        f = self.session()
        f.cwd("/" + self.name_dir)
        f.rename(name, new)
        f.cwd("/")
        os.replace(os.path.join(self.mirror, name), os.path.join(self.mirror, new))
        if not os.path.exists(os.path.join(self.remote, new)):
            STATS.fail("rename %s/%s: no %s on the server" % (self.name_dir, name, new))
        STATS.add("renames")

    def delete(self, name):
        self.session().delete(self.name_dir + "/" + name)
        os.unlink(os.path.join(self.mirror, name))
        if os.path.exists(os.path.join(self.remote, name)):
            STATS.fail("DELE %s/%s: still on the server" % (self.name_dir, name))
        STATS.add("deletes")

    def step(self):
        rng = self.rng
        name = self.pick()
        if name is None or (self.used() < BUDGET and rng.random() < 0.25):
            self.upload(self.new_name(), "store")
            return
        if self.used() > BUDGET:
            self.delete(name)
            return
        size = os.path.getsize(os.path.join(self.mirror, name))
        r = rng.random()
        if r < 0.22:
            self.download(name)
        elif r < 0.32:
            self.download(name, offset=rng.randint(0, size))
        elif r < 0.40:
            self.upload(name, "append")
        elif r < 0.48 and size > 0:
            # REST 0 is no offset: that STOR empties the file first.
            self.upload(name, "rest", offset=rng.randint(1, size))
        elif r < 0.56:
            self.upload(name, "store")
        elif r < 0.64:
            self.listing()
        elif r < 0.70:
            self.rename(name)
        elif r < 0.74:
            self.delete(name)
        elif r < 0.80:
            self.download(name, interrupt=rng.choice(("abor", "drop")))
        elif r < 0.86:
            self.upload(name, rng.choice(("store", "append")), interrupt=rng.choice(("abor", "drop")))
        elif r < 0.92:
            self.drop(polite=rng.random() < 0.5)
            STATS.add("reconnects")
        else:
            self.session().voidcmd("NOOP" if rng.random() < 0.5 else "PWD")

    def finish(self):
        self.drop()

    def run(self):
        while not self.soak.stop.is_set():
            self.soak.hold.checkpoint(self)
            try:
                self.step()
            except (OSError, EOFError, ftplib.Error) as e:
                # A session may end under a client for reasons of its own
                # (a dropped connection it caused); anything else is a fault.
                STATS.add("errors seen")
                self.note_error(e)
                self.drop(polite=False)
        try:
            self.finish()
        except (OSError, EOFError, ftplib.Error) as e:
            STATS.fail("%s: the last uploads failed: %r" % (self.name_dir, e))
        self.soak.done(self)

    def note_error(self, e):
        STATS.fail("%s: %s: %r" % (self.name_dir, type(e).__name__, e))


class CurlWorker(Worker):
    """The same work through curl, one session per command."""

    def url(self, path=""):
        host = "[::1]" if ":" in self.host else self.host
        return "ftp://%s:%s@%s:%d/%s" % (USER, PASSWORD, host, self.soak.port, path)

    def curl(self, *args, kill_after=None):
        # The last reply code goes to standard error: curl reports a 421
        # greeting as "(28) Timeout was reached", which only the code tells
        # apart from a real time-out.
        cmd = ["curl", "-sS", "--max-time", str(NET_TIMEOUT),
               "-w", "%{stderr}reply code %{response_code}\n"]
        if self.rng.random() < 0.3:
            cmd += ["--ftp-port", "-"]  # active mode
        cmd += list(args)
        for attempt in range(100):
            out, err, status = self.curl_once(cmd, kill_after)
            # Closed before the greeting or turned away with a 421: the
            # listener still counted 14 sessions (one that just ended was not
            # reaped yet).  Whatever else a retry could hide, the checks after
            # each command see.
            if (status == 56 and b"response reading failed" in err) or \
                    (status == 8 and b"421" in err) or \
                    (status == 28 and b"reply code 421" in err):
                STATS.add("refused while 14 ran")
                time.sleep(0.05)
                continue
            break
        # A client killed on purpose may have failed in any way first; what
        # matters then is the file, which after_interrupted checks.
        if status not in (0, None) and kill_after is None:
            raise OSError("curl %s: status %d: %s" % (" ".join(args[:3]), status,
                                                     err.decode("latin-1", "replace").strip()))
        return out, err

    def curl_once(self, cmd, kill_after):
        STATS.add("sessions")
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if kill_after is not None:
            try:
                out, err = p.communicate(timeout=kill_after)
            except subprocess.TimeoutExpired:
                # Held still, so that its session is known before it dies:
                # that session may not even have read the upload's command.
                p.send_signal(signal.SIGSTOP)
                wait_for(lambda: process_state(p.pid) in ("T", "Z"), 10)
                port = self.soak.control_port(p.pid)
                self.cut_session = None if port is None else self.soak.session_of(port)
                p.kill()
                out, err = p.communicate()
                self.soak.hold.session_ended()
                return out, err, None
        else:
            out, err = p.communicate()
        self.soak.hold.session_ended()
        return out, err, p.returncode

    def park(self):
        self.session()

    def unpark(self):
        self.drop()

    def upload(self, name, how, offset=0, interrupt=None):
        if how == "rest":
            return Worker.upload(self, name, how, offset)  # curl resumes with APPE only
        local = os.path.join(self.mirror, name)
        part = write_random(local, random_size(self.rng))
        target = self.url(self.name_dir + "/" + name)
        args = (["--append"] if how == "append" else []) + ["-T", part, target]
        if interrupt:
            self.cut_session = None
            before = file_identity(os.path.join(self.remote, name))
            self.curl("--limit-rate", "2M", *args, kill_after=self.rng.uniform(0.05, 0.5))
            STATS.add("killed curl uploads")
            self.after_interrupted(name, how, part, os.path.getsize(part), self.cut_session, before)
            return
        self.curl(*args)
        STATS.add("bytes up", os.path.getsize(part))
        apply_part(local, part, how)
        self.check_upload(name, "curl " + ("APPE" if how == "append" else "STOR"))

    def download(self, name, offset=0, interrupt=None):
        local = os.path.join(self.mirror, name)
        target = self.url(self.name_dir + "/" + name)
        if interrupt:
            self.curl("--limit-rate", "4M", "-o", "/dev/null", target,
                      kill_after=self.rng.uniform(0.05, 0.5))
            STATS.add("killed curl downloads")
            if sha_file(os.path.join(self.remote, name)) != sha_file(local):
                STATS.fail("killed curl RETR changed %s/%s" % (self.name_dir, name))
            return
        args = (["-C", str(offset)] if offset else []) + ["-o", "-", target]
        out, _ = self.curl(*args)
        STATS.add("bytes down", len(out))
        if hashlib.sha256(out).hexdigest() != sha_file(local, offset):
            STATS.fail("curl RETR %s/%s at %d: %d bytes, checksum differs" % (
                self.name_dir, name, offset, len(out)))
        STATS.add("checked downloads")

    def listing(self):
        if self.rng.random() < 0.5:
            out, _ = self.curl("-l", self.url(self.name_dir + "/"))
            got = sorted(l for l in out.decode("latin-1").splitlines() if l)
            what = "NLST"
        else:
            out, _ = self.curl(self.url(self.name_dir + "/"))
            got = sorted(l.split(None, 8)[-1] for l in out.decode("latin-1").splitlines()
                         if l and not l.startswith("total"))
            what = "LIST"
        if got != self.names():
            STATS.fail("curl %s %s: %s, expected %s" % (what, self.name_dir, got, self.names()))
        STATS.add(what)

    def rename(self, name):
        new = self.new_name()
        self.curl("-Q", "CWD /" + self.name_dir, "-Q", "RNFR " + name, "-Q", "RNTO " + new,
                  "-l", "-o", "/dev/null", self.url())
        os.replace(os.path.join(self.mirror, name), os.path.join(self.mirror, new))
        if not os.path.exists(os.path.join(self.remote, new)):
            STATS.fail("curl rename %s/%s: no %s on the server" % (self.name_dir, name, new))
        STATS.add("renames")

    def delete(self, name):
        self.curl("-Q", "DELE /%s/%s" % (self.name_dir, name), "-l", "-o", "/dev/null", self.url())
        os.unlink(os.path.join(self.mirror, name))
        if os.path.exists(os.path.join(self.remote, name)):
            STATS.fail("curl DELE %s/%s: still on the server" % (self.name_dir, name))
        STATS.add("deletes")

    def step(self):
        r = self.rng.random()
        if r > 0.86:
            # No standing session to drop or to send NOOP on: list instead.
            self.listing()
            return
        Worker.step(self)
        # A restarted STOR went through ftplib: one session a client at most.
        self.drop()



class Soak:
    def __init__(self, args):
        from corvad_server import CorvadServer
        self.seed = args.seed
        self.work = args.work
        self.home = os.path.join(self.work, "home")
        self.mirror = os.path.join(self.work, "mirror")
        os.makedirs(self.home)
        os.makedirs(self.mirror)
        self.logfile = os.path.join(self.work, "corvad.log")
        self.config_variant = 0
        # Freed memory is reused at once (no sanitizer quarantine), so the
        # listener's resident size shows what it keeps.
        srv_dir = os.path.join(self.work, "srv")
        self.srv = CorvadServer(srv_dir, config=self.config(),
                                users="%s %s x %s\n" % (USER, PASSWORD, self.home),
                                env={"ASAN_OPTIONS": "detect_leaks=0:quarantine_size_mb=0:log_path="
                                     + os.path.join(srv_dir, "asan")})
        self.stop = threading.Event()
        self.hold = Hold()
        self.finished = set()
        self.finished_cond = threading.Condition()

    def config(self):
        hello = ["soak ready", "soak ready again"][self.config_variant % 2]
        bufsize = ["64000", "8192", "131072"][self.config_variant % 3]
        return ('global {\n  FILE_AUTH="{userfile}"\n  DO_CHROOT="yes"\n  CONTROL_TIMEOUT="120"\n'
                '  DATA_TIMEOUT="60"\n  HELLO_STRING="%s"\n  XFERBUFSIZE="%s"\n  LOGFILE="%s"\n}\n'
                % (hello, bufsize, self.logfile))

    def done(self, worker):
        with self.finished_cond:
            self.finished.add(worker.index)
            self.finished_cond.notify_all()

    # The listener ------------------------------------------------------------
    def children(self):
        pid = self.srv.listener.pid
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(p) for p in f.read().split()]
        except FileNotFoundError:
            return []

    def sanitized(self):
        with open("/proc/%d/maps" % self.srv.listener.pid) as f:
            return "libasan" in f.read()

    def listener_figures(self):
        pid = self.srv.listener.pid
        fds = len(os.listdir("/proc/%d/fd" % pid))
        rss = 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        return fds, rss

    def tcp_sockets(self):
        """(local port, remote port, inode) of every TCP socket in the sandbox."""
        found = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    found.append((int(fields[1].rsplit(":", 1)[1], 16),
                                  int(fields[2].rsplit(":", 1)[1], 16), int(fields[9])))
        return found

    def control_port(self, client):
        """The local port of client process `client`'s connection to the
        listener's port, None when it has none."""
        inodes = socket_inodes(client)
        for local, remote, inode in self.tcp_sockets():
            if inode in inodes and remote == self.port:
                return local
        return None

    def session_of(self, port):
        """The session serving the client whose control connection comes
        from `port`, None when the listener has not handed it one."""
        inodes = {i for local, remote, i in self.tcp_sockets()
                  if local == self.port and remote == port and i}
        for pid in self.children():
            if socket_inodes(pid) & inodes:
                return pid
        return None

    def wait_ended(self, pid, timeout=60):
        return wait_for(lambda: process_state(pid) in (None, "Z") or pid not in self.children(),
                        timeout)

    # Side activities -----------------------------------------------------------
    def hup_loop(self):
        rng = random.Random(self.seed)
        while not self.stop.wait(rng.uniform(2, 6)):
            self.config_variant += 1
            self.srv.write_config(self.config())
            os.kill(self.srv.listener.pid, signal.SIGHUP)
            STATS.add("SIGHUP re-reads")
            if self.srv.listener.poll() is not None:
                STATS.fail("the listener ended after SIGHUP (status %s)" % self.srv.listener.returncode)
                return

    def probe_once(self):
        """Holds the 14 in open sessions, then a 15th must be closed unanswered."""
        h = self.hold
        with h.cond:
            h.held = True
        try:
            with h.cond:
                if not h.cond.wait_for(lambda: len(h.parked) == CLIENTS or self.stop.is_set(), 120):
                    STATS.fail("the 14 clients did not all reach an open session within 120 s")
                    return
                if self.stop.is_set():
                    return
                ends = h.session_ends
            # Sessions that ended a moment ago may not be reaped yet.
            deadline = time.monotonic() + 10
            while len(self.children()) != CLIENTS and time.monotonic() < deadline:
                time.sleep(0.05)
            if len(self.children()) != CLIENTS:
                STATS.fail("14 parked clients, but the listener has %d sessions" % len(self.children()))
                return
            s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            data = b""
            try:
                while not data.endswith(b"\n"):
                    got = s.recv(100)
                    if not got:
                        break
                    data += got
            except (ConnectionResetError, socket.timeout):
                pass
            finally:
                s.close()
            with h.cond:
                steady = h.session_ends == ends
            # Turned away: closed, at most after a 421 reply, never a greeting.
            refused = data == b"" or data.startswith(b"421 ")
            if not refused and steady:
                STATS.fail("a 15th client was admitted while 14 sessions ran: %r" % data)
            elif refused:
                STATS.add("15th clients refused")
        finally:
            with h.cond:
                h.held = False
                h.cond.notify_all()

    def probe_loop(self):
        rng = random.Random(self.seed + 1)
        while not self.stop.wait(rng.uniform(8, 20)):
            self.probe_once()

    # The run -----------------------------------------------------------------
    def run(self, minutes):
        # Files no client writes: they must be unchanged at the end.
        ref = os.path.join(self.home, "ref")
        os.makedirs(ref)
        refs = {}
        for i, size in enumerate((0, 1, 4096, 3 * MIB + 17)):
            p = os.path.join(ref, "r%d" % i)
            with open(p, "wb") as f:
                f.write(os.urandom(size))
            refs[p] = sha_file(p)
        os.chmod(ref, 0o555)

        self.port = self.srv.start_listen()
        # The listener's own figures while it is idle, before the first client
        # and after the last (it keeps each session's connection meanwhile).
        fds0, rss0 = self.listener_figures()
        print("listener at start: %d descriptors, %d KiB resident" % (fds0, rss0), flush=True)
        workers = [(CurlWorker if i % 2 else Worker)(i, self) for i in range(CLIENTS)]
        for w in workers:
            w.start()
        side = [threading.Thread(target=self.hup_loop, daemon=True),
                threading.Thread(target=self.probe_loop, daemon=True)]
        for t in side:
            t.start()
        # The listener's allocator takes a few thousand sessions and re-reads
        # to reach its working size; from then on its memory must stay flat.
        start = time.monotonic()
        end = start + minutes * 60
        settle = start + max(30, minutes * 20)
        rss_settled = None
        while time.monotonic() < end and self.srv.listener.poll() is None:
            time.sleep(1)
            if rss_settled is None and time.monotonic() >= settle:
                rss_settled = self.listener_figures()[1]
                print("listener after %.0f s: %d KiB resident" % (settle - start, rss_settled),
                      flush=True)
        self.stop.set()
        with self.hold.cond:
            self.hold.held = False
            self.hold.cond.notify_all()
        with self.finished_cond:
            if not self.finished_cond.wait_for(lambda: len(self.finished) == CLIENTS, 300):
                STATS.fail("clients still busy 300 s after the end: %s"
                           % sorted(set(range(CLIENTS)) - self.finished))
        for t in side:
            t.join(30)
        self.check(workers, refs, fds0, rss_settled or rss0)

    def check(self, workers, refs, fds0, rss_settled):
        if self.srv.listener.poll() is not None:
            STATS.fail("the listener ended during the run (status %s)" % self.srv.listener.returncode)
            return
        for w in workers:
            remote = sorted(os.listdir(w.remote))
            if remote != w.names():
                STATS.fail("%s on the server: %s, the client wrote %s" % (w.name_dir, remote, w.names()))
            for n in w.names():
                rp = os.path.join(w.remote, n)
                if os.path.exists(rp) and sha_file(rp) != sha_file(os.path.join(w.mirror, n)):
                    STATS.fail("%s/%s differs from what its client wrote" % (w.name_dir, n))
        for p, digest in refs.items():
            if sha_file(p) != digest:
                STATS.fail("%s changed, and no client wrote it" % p)
        extra = sorted(set(os.listdir(self.home)) - {w.name_dir for w in workers} - {"ref"})
        if extra:
            STATS.fail("files nobody wrote in the home folder: %s" % extra)
        if not wait_for(lambda: not self.children(), 30):
            STATS.fail("sessions still running after every client quit: %s" % self.children())
        in_use = [r.pid for r in self.srv.registry() if r.in_use != corvad_registry.FREE]
        if in_use:
            STATS.fail("registry records still in use, pids %s" % in_use)
        size = os.path.getsize(self.srv.path("/var/corvad.status"))
        if size > STATUSLOG_LIMIT + 1100:
            STATS.fail("status log at %d bytes, beyond its limit" % size)
        fds1, rss1 = self.listener_figures()
        print("listener at end: %d descriptors, %d KiB resident" % (fds1, rss1), flush=True)
        if fds1 != fds0:
            STATS.fail("listener descriptors: %d at start, %d at end" % (fds0, fds1))
        # The sanitizers' own bookkeeping grows with every new allocation
        # site for hours (a plain build stays flat to the page): under them
        # only growth beyond a tenth counts.
        slack = max(512, rss_settled // 10) if self.sanitized() else 64
        if rss1 > rss_settled + slack:
            STATS.fail("listener memory: %d KiB once settled, %d KiB at the end (%s build)"
                       % (rss_settled, rss1, "sanitizer" if self.sanitized() else "plain"))
        statuses = self.srv.stop()
        left = [p for p in os.listdir("/proc") if p.isdigit() and corvad_process(int(p))]
        if left:
            STATS.fail("corvad processes left behind: %s" % left)
        reports = self.srv.asan_reports()
        if reports:
            STATS.fail("sanitizer reports: %s" % open(reports[0]).read()[:2000])
        print("listener stopped, status %s; status log %d bytes" % (statuses[0], size), flush=True)


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def file_identity(path):
    """What changes with every write to the file at `path` (None: no file)."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns


def process_state(pid):
    """The state letter of process `pid`, None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def socket_inodes(pid):
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:["):
                inodes.add(int(link[8:-1]))
    except OSError:
        pass
    return inodes


def corvad_process(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip() == "corvad"
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--minutes", type=float, default=2)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--keep", help="folder that receives the server's text log after a failed run")
    args = ap.parse_args()
    print("soak: %g minutes, %d clients, seed %d" % (args.minutes, CLIENTS, args.seed), flush=True)
    started = time.monotonic()
    soak = Soak(args)
    soak.run(args.minutes)
    took = time.monotonic() - started
    for k in sorted(STATS.counts):
        v = STATS.counts[k]
        print("  %-24s %s" % (k, "%.1f MiB" % (v / MIB) if k.startswith("bytes") else v))
    print("soak: %.0f s, %d failures" % (took, len(STATS.failures)))
    if STATS.failures:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copy(soak.logfile, args.keep)
            print("the server's text log is in %s" % args.keep)
        print("soak FAILED")
        return 1
    print("soak passed: every check green")
    return 0


if __name__ == "__main__":
    sys.exit(main())
