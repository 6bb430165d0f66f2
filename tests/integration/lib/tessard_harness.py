"""Runs tessard against the card simulator in a temporary gateway root, for pytest.

    from tessard_harness import tessard_rig   # the fixture, imported into a test module

    def test_card_comes_up(tessard_rig):
        rig = tessard_rig
        rig.start_card("qelmar")
        rig.start_daemon()
        rig.wait_text("/var/umts_state.txt", "1\\n")
        reply = rig.client.request("AT+CSQ", "+CSQ")
        assert reply.status == 2

The root holds bin/ (the queue keys are made from ROOT/bin), var/, tmp/, proc/
and dev/.  The test process becomes a child subreaper, so the daemon (which
forks away from its launcher) and the shell commands it starts are reaped
here, and the daemon's exit status is known.  Every wait is bounded.
"""
import ctypes
import errno
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

import cardsim
import msgqueue

PR_SET_CHILD_SUBREAPER = 36

LIB_DIR = os.path.dirname(os.path.abspath(__file__))
CARDSIM = os.path.join(LIB_DIR, "cardsim.py")


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def bin_dir():
    d = os.environ.get("GW_BIN_DIR")
    if not d:
        pytest.skip("GW_BIN_DIR is not set (run through ctest)")
    return d


def wait_for(predicate, timeout=10.0, what="condition", interval=0.02):
    """Polls `predicate` until it returns a true value, which is returned; fails
    the test after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def pid_alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def children_of(pid):
    """(pid, state) of every process whose parent is `pid`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        if int(fields[1]) == pid:
            out.append((int(entry), fields[0]))
    return out


class Card:
    """A running simulator: its control channel and its command log."""

    def __init__(self, root, kind, extra_args=()):
        self.root = root
        self.kind = kind
        self.control_path = os.path.join(root, "cardsim.sock")
        self.log_path = os.path.join(root, "cardsim.log")
        self.out = open(os.path.join(root, "cardsim.out"), "w")
        self.proc = subprocess.Popen(
            [sys.executable, CARDSIM, "--root", root, "--kind", kind,
             "--control", self.control_path, "--log", self.log_path] + list(extra_args),
            stdout=self.out, stderr=subprocess.STDOUT, close_fds=True)
        self.ctl = cardsim.Control(self.control_path)
        try:
            wait_for(self._answers, 10, "the card simulator's control socket")
        except BaseException:
            self.stop()
            raise

    def _answers(self):
        if self.proc.poll() is not None:
            raise AssertionError("cardsim exited with %s" % self.proc.returncode)
        try:
            return self.ctl("status")
        except OSError:
            return None

    def __call__(self, command):
        """Sends one control command ("inject ...", "unplug", ...); its reply."""
        return self.ctl(command)

    def commands(self, port=None):
        """Every command the card received, in order (only those on `port`, a
        "ttyUSBn" name, when given)."""
        return [cmd for name, *rest in cardsim.read_log(self.log_path)
                for cmd in [rest[0] if rest else ""] if port is None or name == port]

    def wait_command(self, command, count=1, timeout=15.0):
        """Waits until the card has received `command` `count` times in all."""
        return wait_for(lambda: self.commands().count(command) >= count, timeout,
                        "the card to receive %r x%d" % (command, count))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.out.close()


class Rig:
    """A gateway root with a simulated card and the daemon running in it."""

    def __init__(self):
        become_subreaper()
        self.root = tempfile.mkdtemp(prefix="tessard-")
        for d in ("bin", "var", "var/run", "tmp", "proc", "dev"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self.env = dict(os.environ, GATEWAY_ROOT=self.root)
        self.card = None
        self.daemon_pid = None
        self.exit_status = None
        self.fakes = []
        self.client = msgqueue.Client(self.root)
        self.out_path = os.path.join(self.root, "tessard.out")

    # --- paths and files ---------------------------------------------------------

    def path(self, documented):
        """The documented absolute path under this root."""
        return os.path.join(self.root, documented.lstrip("/"))

    def read(self, documented, default=None):
        try:
            with open(self.path(documented), encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return default

    def write(self, documented, text):
        p = self.path(documented)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w" if isinstance(text, str) else "wb") as f:
            f.write(text)

    def exists(self, documented):
        return os.path.lexists(self.path(documented))

    def wait_file(self, documented, timeout=10.0):
        return wait_for(lambda: self.exists(documented), timeout, "%s to exist" % documented)

    def wait_gone(self, documented, timeout=10.0):
        return wait_for(lambda: not self.exists(documented), timeout, "%s to go" % documented)

    def wait_text(self, documented, text, timeout=15.0):
        """Waits until the file holds exactly `text`."""
        wait_for(lambda: self.read(documented) == text, timeout,
                 "%s to hold %r (it holds %r)" % (documented, text, self.read(documented)))

    def output(self):
        """What the daemon wrote to its standard output and error."""
        with open(self.out_path, encoding="latin-1") as f:
            return f.read()

    def log(self):
        """The daemon's log /var/at/tessa.log."""
        return self.read("/var/at/tessa.log", "")

    # --- the card ------------------------------------------------------------------

    def start_card(self, kind="qelmar", *args):
        """Starts the simulator: "--no-echo", "--pin", "1234", "--service",
        "nosim", "--script", FILE, "--base", N are passed on."""
        self.card = Card(self.root, kind, args)
        return self.card

    # --- the daemon ----------------------------------------------------------------

    def start_daemon(self, args=(), wait=True, timeout=15.0):
        """Starts $GW_BIN_DIR/tessard in this root; with `wait`, returns once its
        pid file names a live process and its launcher has ended."""
        out = open(self.out_path, "a")
        launcher = subprocess.Popen([os.path.join(bin_dir(), "tessard")] + list(args),
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, close_fds=True)
        out.close()
        self.launcher = launcher
        if wait:
            self.daemon_pid = wait_for(self._live_pid, timeout, "tessard's pid file")
            # The daemon is this process's child only once the launcher it
            # forked from has ended: until then its exit status goes to the
            # launcher, and wait_exit could not learn it.
            launcher.wait(timeout)
        return launcher

    def _live_pid(self):
        try:
            pid = int(self.read("/var/at/tessa.pid", "").strip())
        except ValueError:
            return None
        return pid if pid_alive(pid) else None

    def signal(self, sig):
        os.kill(self.daemon_pid, sig)

    def running(self):
        return self.daemon_pid is not None and pid_alive(self.daemon_pid)

    def wait_exit(self, timeout=15.0):
        """Waits for the daemon to end and returns its exit status (a negative
        number for a signal), reaping it: it is this process's child."""
        pid = self.daemon_pid

        def reaped():
            try:
                got, status = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                return "gone" if not pid_alive(pid) else None
            if got == 0:
                return None
            return ("status", os.waitstatus_to_exitcode(status))

        result = wait_for(reaped, timeout, "tessard (pid %d) to exit" % pid)
        self.exit_status = None if result == "gone" else result[1]
        self.daemon_pid = None
        return self.exit_status

    def stop_daemon(self, timeout=15.0):
        """SIGTERM, then the exit status (SIGKILL after `timeout`)."""
        if not self.running():
            return self.exit_status
        self.signal(signal.SIGTERM)
        try:
            return self.wait_exit(timeout)
        except AssertionError:
            os.kill(self.daemon_pid, signal.SIGKILL)
            self.wait_exit(5)
            raise

    def zombies(self):
        """The daemon's children that have ended but were not reaped."""
        return [pid for pid, state in children_of(self.daemon_pid) if state == "Z"]

    # --- peers -------------------------------------------------------------------------

    def start_fake(self, pid_file):
        """A stand-in for pppd or textor: a process that only waits, with its pid
        in `pid_file` (a documented path).  Returns its Popen."""
        proc = subprocess.Popen(["sleep", "600"], close_fds=True)
        self.write(pid_file, "%d\n" % proc.pid)
        self.fakes.append(proc)
        return proc

    # --- clean-up ------------------------------------------------------------------

    def close(self):
        try:
            if self.running():
                self.stop_daemon()
        finally:
            if self.card:
                self.card.stop()
            for proc in self.fakes:
                if proc.poll() is None:
                    proc.kill()
                proc.wait(10)
            self._reap_strays()
            shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def _reap_strays():
        """Reaps every child that has ended (the daemon's shell commands end up
        here); ones still running are reaped by a later clean-up."""
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return


@pytest.fixture
def tessard_rig():
    rig = Rig()
    try:
        yield rig
    finally:
        rig.close()


@pytest.fixture
def qelmar_up(tessard_rig):
    """The daemon running with a Qelmar card that has finished its set-up."""
    rig = tessard_rig
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n")
    return rig
