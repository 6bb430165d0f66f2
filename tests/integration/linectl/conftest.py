"""A gateway tree for linectl: the chip driver's command file, its result files, a fake `wan`."""
import os
import stat
import subprocess

import pytest

COMMAND_FILE = "proc/tc3162/tcci_cmd"
RESULT = "tmp/linectl_result.txt"
DELT_RESULT = "tmp/linectl_result_delt.txt"


class FakeDriver:
    """The command file as a FIFO that this side holds open for reading and
    writing all along: linectl's opens never wait for a reader, its writes
    never meet a closed one, and what it wrote is read back once it has
    ended.  (A reader that reopened the FIFO for each line raced linectl's
    next open: a line written between the reader's end of input and its
    close was lost, or linectl died of SIGPIPE.)"""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path, 0o600)
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.data = b""

    def stop(self):
        """Takes what was written and closes the FIFO."""
        while True:
            try:
                piece = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            self.data += piece
        os.close(self.fd)

    def lines(self):
        """Every line written.  The FIFO keeps no bounds between writes, but
        each line begins with "linectl" and nothing else holds that word, so
        the data is cut at that word."""
        data = self.data
        assert data == b"" or data.startswith(b"linectl"), data
        return ["linectl" + part for part in data.decode().split("linectl")[1:]]


class Gateway:
    def __init__(self, root):
        self.root = str(root)
        os.makedirs(self.file("proc/tc3162"))
        os.makedirs(self.file("tmp"))
        bindir = self.file("bin")
        os.makedirs(bindir)
        self.wan_log = self.file("wan.log")
        wan = os.path.join(bindir, "wan")
        with open(wan, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "$FAKE_WAN_LOG"\n')
        os.chmod(wan, stat.S_IRWXU)
        self.env = dict(os.environ, GATEWAY_ROOT=self.root, FAKE_WAN_LOG=self.wan_log,
                        PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        self.driver = None

    def file(self, rel):
        return os.path.join(self.root, rel)

    def start_driver(self):
        self.driver = FakeDriver(self.file(COMMAND_FILE))

    def remove_driver(self):
        """Takes the command file away, as on a gateway without the driver."""
        self.driver.stop()
        self.last_lines = self.driver.lines()
        os.unlink(self.driver.path)
        self.driver = None

    def write(self, rel, text):
        with open(self.file(rel), "w") as f:
            f.write(text)

    def run(self, *args):
        """Runs linectl; returns its exit status, output, errors, the lines
        the driver received and the arguments `wan` was called with."""
        prog = os.path.join(os.environ["GW_BIN_DIR"], "linectl")
        proc = subprocess.run([prog, *args], env=self.env, capture_output=True, text=True,
                              timeout=20, cwd=self.root)
        lines = []
        if self.driver:
            self.remove_driver()
            lines = self.last_lines
            self.start_driver()
        wan = []
        if os.path.exists(self.wan_log):
            with open(self.wan_log) as f:
                wan = f.read().splitlines()
            os.unlink(self.wan_log)
        return Outcome(proc.returncode, proc.stdout, proc.stderr, lines, wan)


class Outcome:
    def __init__(self, status, out, err, lines, wan):
        self.status, self.out, self.err, self.lines, self.wan = status, out, err, lines, wan

    def __repr__(self):
        return (f"Outcome(status={self.status}, out={self.out!r}, err={self.err!r}, "
                f"lines={self.lines}, wan={self.wan})")


@pytest.fixture
def gw(tmp_path):
    g = Gateway(tmp_path / "root")
    g.start_driver()
    g.write(RESULT, "Firmware: 1.0\n")
    g.write(DELT_RESULT, "snr: 42\n")
    yield g
    if g.driver:
        g.driver.stop()
