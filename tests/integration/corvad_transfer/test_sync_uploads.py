"""SYNC_UPLOADS: whether an upload is flushed to the storage before its 226,
seen in the session's own system calls (strace attached to the session)."""
import os
import re
import subprocess

import pytest

from conftest import upload
from corvad_server import DEADLINE, wait_until

FLUSH_CALLS = ("fsync", "fdatasync", "sync_file_range", "syncfs", "sync", "msync")
FLUSH_LINE = re.compile(r"\b(%s)\(" % "|".join(FLUSH_CALLS))


class Tracer:
    """strace attached to one process, recording its flush calls with the
    paths of their descriptors; it ends when the process does."""

    def __init__(self, pid, out):
        self.out = out
        self.proc = subprocess.Popen(
            ["strace", "-f", "-y", "-e", "trace=" + ",".join(FLUSH_CALLS), "-o", str(out),
             "-p", str(pid)],
            stderr=subprocess.PIPE, text=True)
        # strace says so on its standard error once the process is stopped
        # under it; nothing the session does after this line goes unseen.
        line = self.proc.stderr.readline()
        assert "attached" in line, line

    def calls(self):
        """The flush calls, once the traced process has ended."""
        self.proc.wait(DEADLINE)
        self.proc.stderr.close()
        with open(self.out) as f:
            return [line for line in f if FLUSH_LINE.search(line)]


def session_pid(site):
    """The pid of the one session: the listener's only child."""
    pid = site.srv.listener.pid

    def children():
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return f.read().split()

    assert wait_until(lambda: len(children()) == 1), children()
    return int(children()[0])


def traced_session(site, tmp_path):
    c = site.control()
    return c, Tracer(session_pid(site), tmp_path / "strace.out")


def flushed(calls, name):
    """The calls on a descriptor of the file `name`."""
    return [call for call in calls if "/%s>" % name in call]


@pytest.mark.parametrize("value, synced", [
    (None, True),      # absent: the default
    ("yes", True),
    ("", True),
    ("maybe", True),   # anything but "no" keeps the flush
    ("no", False),
    ("NO", False),
])
def test_sync_uploads_value(make_site, tmp_path, value, synced):
    option = "" if value is None else '  SYNC_UPLOADS="%s"\n' % value
    site = make_site(option)
    c, tracer = traced_session(site, tmp_path)
    data = os.urandom(300000)
    assert upload(c, "STOR up.bin", data) == ["150 BINARY data connection established.",
                                             "226 File transmission successful."]
    assert c.command("QUIT")[0].startswith("221")
    calls = tracer.calls()
    assert site.read("up.bin") == data
    assert len(flushed(calls, "up.bin")) == (1 if synced else 0), calls
    # Nothing else is flushed either way.
    assert len(calls) == len(flushed(calls, "up.bin")), calls


def test_sync_uploads_is_read_for_each_transfer(make_site, tmp_path):
    """A directory sub-section turns the flush off where it applies, and the
    uploads before and after it in the same session still flush."""
    site = make_site('  directory "/fast" {\n    SYNC_UPLOADS="no"\n  }\n')
    os.makedirs(os.path.join(site.home, "fast"))
    c, tracer = traced_session(site, tmp_path)
    assert upload(c, "STOR a", b"first")[-1].startswith("226")
    assert c.command("CWD fast")[0].startswith("250")
    assert upload(c, "STOR b", b"second")[-1].startswith("226")
    assert upload(c, "APPE b", b"+more")[-1].startswith("226")
    assert c.command("CWD /")[0].startswith("250")
    assert upload(c, "APPE c", b"third")[-1].startswith("226")
    assert c.command("QUIT")[0].startswith("221")
    calls = tracer.calls()
    assert [len(flushed(calls, n)) for n in ("a", "b", "c")] == [1, 0, 1], calls
    assert (site.read("a"), site.read("fast/b"), site.read("c")) == (b"first", b"second+more", b"third")
