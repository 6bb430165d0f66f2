"""Directory listings as real clients receive them: long lines, links,
hidden groups, unreadable files and account names."""
import ctypes
import os
import re
import stat
import struct
import subprocess

import pytest

from ftp_accounts import STAFF_GID, make_home


def conf(**options):
    body = "".join('  %s="%s"\n' % kv for kv in options.items())
    return "global {\n" + body + "}\n"


@pytest.fixture
def home():
    h = make_home("ftpuser")
    files = {"pub": (2001, 2000, 0o644), "staffonly": (2001, STAFF_GID, 0o644),
             "rootgrp": (2001, 0, 0o644), "secret": (0, 0, 0o600)}
    for name, (uid, gid, mode) in files.items():
        with open(os.path.join(h, name), "w") as f:
            f.write(name)
        os.chown(os.path.join(h, name), uid, gid)
        os.chmod(os.path.join(h, name), mode)
    os.symlink("pub", os.path.join(h, "link"))
    os.lchown(os.path.join(h, "link"), 2001, 2000)
    return h


def listing(srv, command="LIST", path=None):
    port = srv.start_inetd()
    ftp = srv.ftp(port)
    try:
        ftp.login("ftpuser", "ftppw")
        lines = []
        ftp.retrlines(command + (" " + path if path else ""), lines.append)
        return lines
    finally:
        ftp.close()


def names(lines):
    return [line.split()[-1] if " -> " not in line else line.split()[-3] for line in lines]


def test_long_listing_lines(server, home):
    lines = listing(server(config=conf()))
    assert names(lines) == ["link", "pub", "rootgrp", "staffonly"]
    pub = [l for l in lines if l.endswith(" pub") and " -> " not in l][0]
    assert re.fullmatch(r"-rw-r--r--   1 2001     2000     3 \w{3} [ \d]\d \d\d:\d\d pub", pub), pub
    link = [l for l in lines if " -> " in l][0]
    assert link.startswith("lrwxrwxrwx   1 2001     2000     3 ") and link.endswith(" link -> pub")


def test_hidden_groups_and_group_zero(server, home):
    lines = listing(server(config=conf(HIDE_GROUP="staff,0")))
    # link follows to pub (group 2000) and stays.
    assert names(lines) == ["link", "pub", "rootgrp"]


def test_nonreadable_files_on_request(server, home):
    lines = listing(server(config=conf(SHOW_NONREADABLE_FILES="yes")))
    assert "secret" in names(lines)


def test_names_from_account_files(server, home):
    lines = listing(server(config=conf(RESOLVE_UIDS="yes")))
    staff = [l for l in lines if l.endswith(" staffonly")][0]
    assert staff.startswith("-rw-r--r--   1 ftpuser  staff    9 "), staff


def test_nlst_and_pattern(server, home):
    srv = server(config=conf())
    assert listing(srv, "NLST") == ["link", "pub", "rootgrp", "staffonly"]
    lines = listing(srv, "LIST", "/p*")
    assert len(lines) == 1 and lines[0].endswith(" /pub")


def test_lftp_ls(server, home):
    srv = server(config=conf())
    port = srv.start_inetd()
    r = subprocess.run(["lftp", "-u", "ftpuser,ftppw", "-e",
                        "set net:max-retries 1; set net:timeout 5; ls; quit",
                        "ftp://127.0.0.1:%d" % port], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert names(r.stdout.splitlines()) == ["link", "pub", "rootgrp", "staffonly"]


def test_listing_in_directory_that_cannot_be_entered(server, home):
    # CWD accepts the directory; the process stays where it was, and a
    # listing must not show that other directory as if it were this one.
    os.mkdir(home + "/locked", 0o600)
    os.chown(home + "/locked", 2001, 2000)
    with open(home + "/locked/inside", "w") as f:
        f.write("x")
    srv = server(config=conf())
    port = srv.start_inetd()
    ftp = srv.ftp(port)
    try:
        ftp.login("ftpuser", "ftppw")
        ftp.cwd("locked")
        assert ftp.pwd() == "/locked"
        lines = []
        assert ftp.retrlines("LIST", lines.append).startswith("226")
        assert lines == []
        ftp.cwd("/")
        assert "pub" in ftp.nlst()
    finally:
        ftp.close()


def test_listing_of_self_linked_tree_is_cut_and_session_goes_on(server, home, tmp_path):
    # Two directory links to the directory itself, as storage written by
    # other systems may hold: twenty "*" levels would mean 2^20 paths and
    # more, grown in memory while the control timer is stopped.
    os.mkdir(home + "/loop")
    os.chown(home + "/loop", 2001, 2000)
    for name in ("a", "b"):
        os.symlink(".", os.path.join(home, "loop", name))
        os.lchown(os.path.join(home, "loop", name), 2001, 2000)
    with open(home + "/loop/f", "w") as f:
        f.write("f")
    text_log = str(tmp_path / "text.log")
    srv = server(config=conf(LOGFILE=text_log))
    port = srv.start_inetd()
    ftp = srv.ftp(port)
    try:
        ftp.login("ftpuser", "ftppw")
        ftp.cwd("loop")
        pattern = "/".join(["*"] * 20)
        lines = []
        assert ftp.retrlines("LIST " + pattern, lines.append) == \
            "226 Directory list has been submitted."
        assert len(lines) <= 100000
        assert ftp.voidcmd("NOOP") == "200 OK"
        # Patterns of an ordinary depth are listed in full as before.
        # Bare names carry the directory part the pattern produced.
        assert ftp.nlst("*/*") == [d + "/" + n for d in "ab" for n in "abf"]
        lines = []
        ftp.retrlines("LIST */*/f", lines.append)
        assert [l.split()[-1] for l in lines] == \
            ["/loop/a/a/f", "/loop/a/b/f", "/loop/b/a/f", "/loop/b/b/f"]
        assert ftp.voidcmd("NOOP") == "200 OK"
    finally:
        ftp.close()
    with open(text_log) as f:
        log = f.read()
    cut = [l for l in log.splitlines() if "cut after" in l]
    assert len(cut) == 1, log
    assert cut[0].endswith("Listing of '/loop/%s' cut after 100000 directory reads." % pattern), log


IN_OPEN = 0x20


def open_watch(paths):
    """An inotify descriptor that records every open of `paths`."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    assert fd >= 0, os.strerror(ctypes.get_errno())
    for path in paths:
        assert libc.inotify_add_watch(fd, path.encode(), IN_OPEN) >= 0, path
    return fd


def opens_seen(fd):
    try:
        data = os.read(fd, 65536)
    except BlockingIOError:
        return 0
    count = 0
    while data:
        _, mask, _, length = struct.unpack("=iIII", data[:16])
        count += bool(mask & IN_OPEN)
        data = data[16 + length:]
    return count


def test_listing_opens_no_entry(server, home):
    # Readability comes from the permissions and the session's effective
    # ids; opening each entry would rewind a tape or wake a FIFO's writer
    # for every listing of /dev.
    nodes = {"fifo": None, "null": (0o666, 0), "private": (0o600, 0)}
    os.mkfifo(os.path.join(home, "fifo"), 0o644)
    for name, spec in nodes.items():
        path = os.path.join(home, name)
        if spec:
            os.mknod(path, stat.S_IFCHR | spec[0], os.makedev(1, 3))
            os.chmod(path, spec[0])
    watch = open_watch([os.path.join(home, n) for n in nodes])
    try:
        lines = listing(server(config=conf(DO_CHROOT="no")), path=home)
        assert opens_seen(watch) == 0
    finally:
        os.close(watch)
    shown = names(lines)
    assert "fifo" in shown and "null" in shown and "pub" in shown
    assert "private" not in shown and "secret" not in shown
