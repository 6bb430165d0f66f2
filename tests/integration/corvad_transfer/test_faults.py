"""When the world fails under the server: a USB stick that vanishes during a
transfer (a lazy unmount of the folder being served), a session killed with
SIGKILL in the middle of an upload, and the listener killed while sessions
run."""
import os
import signal
import subprocess

import pytest

from conftest import pasv, recv_all, upload
from corvad_registry import FREE
from corvad_server import wait_until


def sessions(site):
    """The session processes of the site's listener."""
    pid = site.srv.listener.pid
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def the_session(site):
    """The pid of the one session the listener runs."""
    assert wait_until(lambda: len(sessions(site)) == 1)
    return sessions(site)[0]


def running(pid):
    """True while the process exists and is not a zombie (it may end while
    this looks)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


@pytest.fixture
def stick(site):
    """A tmpfs standing in for a USB stick at usb/ in the user's home; the
    test may unmount it itself."""
    path = os.path.join(site.home, "usb")
    os.makedirs(path)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "stick", path], check=True)
    yield path
    subprocess.run(["umount", "-l", path], stderr=subprocess.DEVNULL)


def pull(path):
    """The stick is pulled: the folder is detached at once, and files still
    open stay reachable through their descriptors only."""
    subprocess.run(["umount", "-l", path], check=True)


def test_stick_filling_up(site):
    """A stick of 64 KiB that fills up in the middle of each kind of upload:
    the 452 reply, the session's end, and on disk what was there before,
    except what a STOR without offset had emptied already."""
    full = os.path.join(site.home, "full")
    os.makedirs(full)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tiny", full], check=True)
    try:
        old = os.urandom(5000)
        big = os.urandom(256 << 10)
        for command, rest, left in [("STOR full/f", None, None),
                                    ("APPE full/f", None, old),
                                    ("STOR full/f", 1000, "restarted")]:
            with open(os.path.join(full, "f"), "wb") as f:
                f.write(old)
            c = site.control()
            if rest:
                assert c.command("REST %d" % rest) == ["350 Restarting at offset %d." % rest]
            assert upload(c, command, big)[-1] == "452 Error: memory or disk space is not enough."
            assert c.closed()
            path = os.path.join(full, "f")
            if left is None:
                assert not os.path.exists(path)
            elif left == "restarted":
                # The file stays: its first bytes, then what fitted of the upload.
                got = open(path, "rb").read()
                assert got[:rest] == old[:rest] and big.startswith(got[rest:])
            else:
                assert open(path, "rb").read() == left
            if left != "restarted":
                # The space the failed upload took is free again.
                st = os.statvfs(full)
                assert st.f_bfree * st.f_frsize >= 48 << 10, command
    finally:
        subprocess.run(["umount", "-l", full])


def test_stick_pulled_during_a_download(site, stick):
    body = os.urandom(8 << 20)
    with open(os.path.join(stick, "film"), "wb") as f:
        f.write(body)
    c = site.control()
    data = pasv(c)
    assert c.command("RETR usb/film")[-1].startswith("150")
    first = data.recv(65536)
    pull(stick)
    # The open file outlives the unmount: the download ends whole.
    assert first + recv_all(data) == body
    assert c.reply() == ["226 File transmission successful."]
    # The session still answers, and the file is gone from its view.
    assert c.command("SIZE usb/film")[0].startswith("550")
    assert c.command("QUIT")[0].startswith("221")
    assert c.closed()
    # The listener serves the next client.
    c = site.control()
    assert upload(c, "STOR after", b"next")[-1].startswith("226")
    assert site.read("after") == b"next"


def test_stick_pulled_during_an_upload(site, stick):
    c = site.control()
    data = pasv(c)
    assert c.command("STOR usb/new")[-1].startswith("150")
    data.sendall(os.urandom(1 << 20))
    assert wait_until(lambda: os.path.exists(os.path.join(stick, "new")))
    pull(stick)
    data.sendall(os.urandom(1 << 20))
    data.close()
    # The rest goes to the detached file system, which still takes it.
    assert c.reply() == ["226 File transmission successful."]
    assert not os.path.exists(os.path.join(stick, "new"))
    assert c.command("CWD usb")[0].startswith("250")
    assert c.command("PWD") == ['257 "/usb" is the current working directory.']
    assert c.command("QUIT")[0].startswith("221")
    assert c.closed()
    assert all(r.in_use == FREE for r in site.srv.registry())
    assert site.control().command("PWD") == ['257 "/" is the current working directory.']


def test_stick_pulled_under_the_session_directory(site, stick):
    with open(os.path.join(stick, "a"), "wb") as f:
        f.write(b"a")
    c = site.control()
    assert c.command("CWD usb")[0].startswith("250")
    pull(stick)
    # The session's working directory is now detached: listings and
    # commands still get their replies.
    data = pasv(c)
    assert c.command("LIST")[-1].startswith("150")
    recv_all(data)
    assert c.reply() == ["226 Directory list has been submitted."]
    assert c.command("CDUP")[0].startswith("250")
    assert c.command("PWD") == ['257 "/" is the current working directory.']
    assert c.command("QUIT")[0].startswith("221")


def test_session_killed_during_an_upload(site):
    c = site.control()
    pid = the_session(site)
    data = pasv(c)
    assert c.command("STOR part")[-1].startswith("150")
    piece = os.urandom(300000)
    data.sendall(piece)
    assert wait_until(lambda: os.path.getsize(os.path.join(site.home, "part")) == len(piece))
    os.kill(pid, signal.SIGKILL)
    assert c.closed()
    data.close()
    # What arrived stays; the listener reaps the session and frees its record.
    assert site.read("part") == piece
    assert wait_until(lambda: pid not in sessions(site))
    assert wait_until(lambda: all(r.in_use == FREE for r in site.srv.registry()))
    c = site.control()
    assert upload(c, "STOR part", b"again")[-1].startswith("226")
    assert site.read("part") == b"again"


def test_listener_killed_with_sessions_running(site):
    body = os.urandom(4 << 20)
    site.file("big", body)
    idle = site.control()
    busy = site.control()
    data = pasv(busy)
    assert busy.command("RETR big")[-1].startswith("150")
    first = data.recv(65536)
    old = site.srv.listener
    assert wait_until(lambda: len(sessions(site)) == 2)
    pids = sessions(site)
    old.kill()
    old.wait()
    # A restarted listener serves at once on the same port.
    assert site.srv.start_listen(port=site.port) == site.port
    fresh = site.control()
    assert fresh.command("PWD") == ['257 "/" is the current working directory.']
    # The sessions of the killed listener go on, and end in order.
    assert first + recv_all(data) == body
    assert busy.reply() == ["226 File transmission successful."]
    assert idle.command("PWD") == ['257 "/" is the current working directory.']
    for c in (idle, busy, fresh):
        assert c.command("QUIT")[0].startswith("221")
        assert c.closed()
    assert wait_until(lambda: not any(running(p) for p in pids))
    assert wait_until(lambda: all(r.in_use == FREE for r in site.srv.registry()))
