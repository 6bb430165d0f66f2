"""Transfers over raw control and data connections: types, restart offsets,
append, overwrite protection, the USB rule, ABOR, control input and silence
during uploads, several files, listings, failures of the file system."""
import os
import socket
import stat
import subprocess
import time

import pytest

from conftest import download, pasv, port_listener, recv_all, upload
from corvad_registry import FREE, IN_USE
from corvad_server import DEADLINE, wait_until

BIG = 64 << 20


def test_fresh_session_is_binary(site):
    site.file("t", b"a\nb\n")
    body, replies = download(site.control(), "t")
    assert replies == ["150 BINARY data connection established.", "226 File transmission successful."]
    assert body == b"a\nb\n"


@pytest.mark.parametrize("arg, reply", [
    ("A N", "200 Transfer type changed to ASCII"),
    ("a", "200 Transfer type changed to ASCII"),
    ("I", "200 Transfer type changed to BINARY"),
    ("i", "200 Transfer type changed to BINARY"),
    ("L 8", "500 Type 'L' not supported."),
    ("E", "500 Type 'E' not supported."),
])
def test_type(site, arg, reply):
    assert site.control().command("TYPE " + arg) == [reply]


def test_ascii_both_ways(make_site):
    # Small blocks: line ends fall across block edges.
    site = make_site('  XFER_BUFSIZE="7"\n')
    text = b"first line\nsecond\n\nlast"
    site.file("t.txt", text)
    c = site.control()
    assert c.command("TYPE A") == ["200 Transfer type changed to ASCII"]
    body, replies = download(c, "t.txt")
    assert replies[0] == "150 ASCII data connection established."
    assert body == text.replace(b"\n", b"\r\n")
    assert upload(c, "STOR up.txt", b"one\r\ntwo\r\nca\rrriage\r\n")[-1].startswith("226")
    assert site.read("up.txt") == b"one\ntwo\ncarriage\n"


def test_rest_with_retr_and_stor(site):
    data = bytes(range(200))
    site.file("r", data)
    c = site.control()
    assert c.command("REST 100") == ["350 Restarting at offset 100."]
    body, _ = download(c, "r")
    assert body == data[100:]
    body, _ = download(c, "r")  # the offset was used up
    assert body == data
    assert c.command("REST 100") == ["350 Restarting at offset 100."]
    assert upload(c, "STOR r", b"NEW")[-1].startswith("226")
    assert site.read("r") == data[:100] + b"NEW" + data[103:]


@pytest.mark.parametrize("arg, shown", [("", "0"), ("abc", "0"), ("5000000000", "5000000000"),
                                        ("99999999999999999999999", "9223372036854775807")])
def test_rest_offsets_are_64_bit(site, arg, shown):
    assert site.control().command("REST " + arg) == ["350 Restarting at offset %s." % shown]


def test_sparse_file_beyond_4_gib(site):
    path = site.file("sparse")
    size = 5000000000 + 10
    with open(path, "r+b") as f:
        f.truncate(size)
        f.seek(5000000000)
        f.write(b"0123456789")
    c = site.control()
    assert c.command("REST 5000000000") == ["350 Restarting at offset 5000000000."]
    body, replies = download(c, "sparse")
    assert replies[-1] == "226 File transmission successful."
    assert body == b"0123456789"
    # And an upload that starts past 4 GiB.
    assert c.command("REST 4294967300") == ["350 Restarting at offset 4294967300."]
    assert upload(c, "STOR sparse", b"XY")[-1].startswith("226")
    with open(path, "rb") as f:
        f.seek(4294967300)
        assert f.read(2) == b"XY"
        f.seek(5000000000)
        assert f.read() == b"0123456789"


def test_appe_adds_at_the_end(site):
    site.file("log", b"old;")
    c = site.control()
    assert upload(c, "APPE log", b"new")[-1] == "226 File transmission successful."
    assert site.read("log") == b"old;new"
    assert upload(c, "APPE fresh", b"made")[-1].startswith("226")
    assert site.read("fresh") == b"made"


def test_overwrite_protection(make_site):
    site = make_site('  ALLOWCOMMAND_DELE="No"\n')
    site.file("keep", b"precious")
    c = site.control()
    for cmd in ("STOR keep", "APPE keep", "MPUT keep"):
        assert c.command(cmd) == ["553 Error: Remote file is write protected."]
    assert site.read("keep") == b"precious"
    assert c.command("NOOP")[-1].startswith("200")
    assert upload(c, "STOR new", b"ok")[-1].startswith("226")
    # The success line is logged just after the 226 has gone out.
    assert wait_until(lambda: "]: File transmission successful.\n" in site.log())
    log = site.log()
    assert log.count("]: Not allowed to over-write 'keep'.\n") == 3
    assert "]: Client is storing file 'new'.\n" in log


def test_usb_rule_with_k(make_site, tmp_path):
    outside = make_site(args=("-D", "-k"), home=str(tmp_path / "data"))
    c = outside.control()
    assert c.command("STOR x") == [
        "553 Error: mapped /x. Only support write operation in USB storage device!"]
    assert c.closed()
    usb = make_site(args=("-D", "-k"), home="/mnt/usb1_1")
    c = usb.control()
    assert upload(c, "STOR x", b"usb")[-1].startswith("226")
    assert usb.read("x") == b"usb"


def abort_bytes(c):
    """The Telnet interrupt and synch that clients send before ABOR, the
    synch as urgent data."""
    c.sock.sendall(b"\xff\xf4\xff")
    c.sock.sendall(b"\xf2", socket.MSG_OOB)
    c.send("ABOR")


def start_big_download(site):
    """A logged-in client whose download of a large file has begun."""
    os.truncate(site.file("big"), BIG)
    c = site.control()
    data = pasv(c)
    assert c.command("RETR big")[-1].startswith("150")
    assert len(data.recv(1000)) > 0
    return c, data


def test_abor_during_download(site):
    c, data = start_big_download(site)
    # The client stops reading: the server is blocked sending, and must
    # still see the ABOR.
    abort_bytes(c)
    assert c.reply() == ["426 Transfer aborted."]
    assert c.reply() == ["226 Aborted."]
    assert c.closed()
    data.close()
    assert "]: Client aborted file transmission.\n" in site.log()
    assert site.replied(1, "426 Transfer aborted.") and site.replied(1, "226 Aborted.")


def test_client_closing_data_ends_the_session_in_order(site):
    c, data = start_big_download(site)
    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    data.close()
    assert c.reply() == ["426 Transfer aborted."]
    assert c.reply() == ["226 Aborted."]
    assert c.closed()
    # The session ended through its exit handling: its record is free.
    assert wait_until(lambda: all(r.in_use == FREE for r in site.srv.registry()))
    assert site.srv.registry()
    assert "]: File transmission interrupted. Send failed.\n" in site.log()
    assert site.replied(1, "426 Transfer aborted.") and site.replied(1, "226 Aborted.")


@pytest.mark.parametrize("line", ["NOOP", "ABOR"])
def test_control_line_during_upload_ends_the_session(site, line):
    c = site.control()
    data = pasv(c)
    assert c.command("STOR part")[-1].startswith("150")
    data.sendall(b"some bytes")
    time.sleep(0.2)
    if line == "ABOR":
        abort_bytes(c)
        assert c.reply() == ["426 Transfer aborted."]
        assert c.reply() == ["226 Aborted."]
    else:
        c.send(line)  # swallowed without a reply
    assert c.closed()
    data.close()
    assert site.read("part") == b"some bytes"


def test_data_timeout(make_site):
    site = make_site('  DATA_TIMEOUT="1"\n')
    c = site.control()
    data = pasv(c)
    assert c.command("STOR slow")[-1].startswith("150")
    start = time.monotonic()
    assert c.reply() == ["426 Kicked due to data transmission timeout."]
    assert time.monotonic() - start < 3
    assert c.closed()
    data.close()
    assert "]: Kicked due to data transmission timeout.\n" in site.log()
    assert site.replied(2, "426 Kicked due to data transmission timeout.")
    # The session released its registry record itself.
    assert all(r.in_use == FREE for r in site.srv.registry())


def test_tiny_block_size_still_uploads(make_site):
    site = make_site('  XFER_BUFSIZE="1"\n')
    c = site.control()
    assert upload(c, "STOR one", b"byte by byte")[-1].startswith("226")
    assert site.read("one") == b"byte by byte"
    body, _ = download(c, "one")
    assert body == b"byte by byte"


def test_mget_and_mput_active(site):
    site.file("a", b"A")
    site.file("b", b"BB")
    c = site.control()
    lst = port_listener(c)
    c.send("MGET a  b")
    got = []
    for _ in range(2):
        conn, _ = lst.accept()
        assert c.reply()[-1] == "150 BINARY data connection established."
        got.append(recv_all(conn))
        assert c.reply() == ["226 File transmission successful."]
    assert got == [b"A", b"BB"]
    c.send("MPUT x y")
    for name in ("x", "y"):
        conn, _ = lst.accept()
        assert c.reply()[-1].startswith("150")
        conn.sendall(name.encode() * 3)
        conn.close()
        assert c.reply() == ["226 File transmission successful."]
    assert site.read("x") == b"xxx" and site.read("y") == b"yyy"
    for cmd in ("MGET", "MPUT"):
        assert c.command(cmd) == ["501 No file name given."]


def test_mget_in_passive_mode_serves_the_first_name_only(site):
    site.file("a", b"A")
    site.file("b", b"B")
    c = site.control()
    data = pasv(c)
    c.send("MGET a b")
    assert c.reply()[-1].startswith("150")
    assert recv_all(data) == b"A"
    assert c.reply()[-1].startswith("226")
    assert c.reply()[0] == "425-Unable to accept data connection."


def listing(c, command):
    data = pasv(c)
    first = c.command(command)
    body = recv_all(data)
    assert first[-1].startswith("150"), first
    assert c.reply() == ["226 Directory list has been submitted."]
    return body.decode()


def test_list_and_nlst(site):
    site.file("dir/one.txt", b"1")
    site.file("dir/two.log", b"22")
    site.file("dir/.hidden", b"")
    site.file("top", b"")
    c = site.control()
    names = listing(c, "NLST dir")
    assert names.endswith("\r\n")
    assert names.split("\r\n")[:-1] == ["one.txt", "two.log"]
    long_hidden = listing(c, "LIST -la dir")
    entries = [line.split()[-1] for line in long_hidden.split("\r\n")[:-1]]
    assert entries[:2] == ["one.txt", "two.log"]
    assert {".", "..", ".hidden"} <= set(entries)
    assert long_hidden.splitlines()[0].startswith("-rw")
    assert [line.split()[-1] for line in listing(c, "LIST").split("\r\n")[:-1]] == ["dir", "top"]
    assert listing(c, "NLST dir/*.txt") == "dir/one.txt\r\n"
    assert listing(c, "NLST nothing*") == ""


def mount_small(path, size="64k"):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tiny", path], check=True)


def test_write_failures_on_a_full_file_system(site):
    full = os.path.join(site.home, "full")
    mount_small(full)
    try:
        big = b"z" * (256 << 10)
        # A new file that does not fit is removed.
        c = site.control()
        assert upload(c, "STOR full/new", big)[-1] == "452 Error: memory or disk space is not enough."
        assert c.closed()
        assert not os.path.exists(os.path.join(full, "new"))
        # An append that does not fit leaves the file as it was.
        site.file("full/old", b"before")
        c = site.control()
        assert upload(c, "APPE full/old", big)[-1].startswith("452")
        assert site.read("full/old") == b"before"
        # So does a restarted STOR into an existing file.
        c = site.control()
        c.command("REST 3")
        assert upload(c, "STOR full/old", big)[-1].startswith("452")
        assert site.read("full/old")[:3] == b"bef"
        assert os.path.exists(os.path.join(full, "old"))
    finally:
        subprocess.run(["umount", "-l", full])


def test_failed_data_connection_keeps_the_old_file(site):
    site.file("f", b"old content")
    c = site.control()
    body, _ = download(c, "f")
    # The listener served its one connection: the upload's accept fails and
    # the session ends without having emptied the file.
    assert c.command("STOR f")[0] == "425-Unable to accept data connection."
    assert c.closed()
    assert site.read("f") == b"old content"


def test_read_error_is_451(make_site):
    site = make_site(chroot=False)
    c = site.control()
    data = pasv(c)
    # /proc/self/mem opens, but reading its first page fails.
    reply = c.command("RETR /proc/self/mem")
    assert reply[-1].startswith("150")
    assert recv_all(data) == b""
    assert c.reply() == ["451 Error: Input/output error."]
    assert c.command("NOOP")[-1].startswith("200")  # the session goes on
    assert any("FS read err -1:5." in line for line in site.srv.statuslog())


def write_scripts(tmp_path):
    """Options naming a pre- and a post-write script that log "pre PATH" and
    "post PATH" lines, and that log."""
    log = tmp_path / "scripts.log"
    log.write_text("")
    script = tmp_path / "script.sh"
    script.write_text('#!/bin/sh\necho "$(basename "$0") $1" >> %s\n' % log)
    script.chmod(0o755)
    pre = tmp_path / "pre"
    post = tmp_path / "post"
    pre.symlink_to(script)
    post.symlink_to(script)
    return '  PRE_WRITE_SCRIPT="%s"\n  POST_WRITE_SCRIPT="%s"\n' % (pre, post), log


def test_write_scripts_around_uploads(make_site, tmp_path):
    scripts, log = write_scripts(tmp_path)
    site = make_site(scripts + '  ALLOWCOMMAND_DELE="no"\n', chroot=False)
    target = os.path.join(site.home, "new")
    c = site.control()
    assert upload(c, "STOR " + target, b"data")[-1].startswith("226")
    # The post-write script runs after the 226 reply.
    assert wait_until(lambda: len(log.read_text().splitlines()) >= 2)
    assert log.read_text().splitlines() == ["pre " + target, "post " + target]
    # An overwrite refusal runs the pre-write script only.
    assert c.command("STOR " + target) == ["553 Error: Remote file is write protected."]
    assert log.read_text().splitlines()[2:] == ["pre " + target]


@pytest.mark.parametrize("case, post", [
    ("data timeout", True),
    ("no data connection", True),
    ("open fails twice", True),
    ("control line", True),
    ("write fails", False),
])
def test_post_write_script_after_failed_uploads(make_site, tmp_path, case, post):
    scripts, log = write_scripts(tmp_path)
    site = make_site(scripts + '  DATA_TIMEOUT="1"\n', chroot=False)
    target = os.path.join(site.home, "t")
    c = site.control()
    if case == "data timeout":
        data = pasv(c)
        assert c.command("STOR " + target)[-1].startswith("150")
        assert c.reply() == ["426 Kicked due to data transmission timeout."]
    elif case == "no data connection":
        assert c.command("STOR " + target)[0].startswith("425-")
    elif case == "open fails twice":
        os.makedirs(target)
        assert c.command("STOR " + target) == ["553 Error: Is a directory."]
    elif case == "control line":
        data = pasv(c)
        assert c.command("STOR " + target)[-1].startswith("150")
        c.send("NOOP")
    else:
        full = os.path.join(site.home, "full")
        mount_small(full)
        target = os.path.join(full, "t")
        try:
            assert upload(c, "STOR " + target, b"x" * (256 << 10))[-1].startswith("452")
        finally:
            subprocess.run(["umount", "-l", full])
    # Every one of them ends the session, after its script.
    assert c.closed()
    expected = ["pre " + target] + (["post " + target] if post else [])
    assert log.read_text().splitlines() == expected


@pytest.mark.parametrize("value", ["-1", "0xffffffff"])  # negative in 32 bits
def test_negative_xfer_delay(make_site, tmp_path, value):
    text_log = tmp_path / "text.log"
    site = make_site('  LOGFILE="%s"\n  XFER_DELAY="%s"\n' % (text_log, value))
    site.file("f", b"paced")
    c = site.control()
    body, replies = download(c, "f")
    assert body == b"paced" and replies[-1].startswith("226")
    assert upload(c, "STOR g", b"slow")[-1].startswith("226")
    text = text_log.read_text()
    assert "Error getting XFER_DELAY in command_retr().\n" in text
    assert "Error getting xfer_delay in do_stor().\n" in text
    assert "Client is receiving file 'f'.\n" in text
    assert "File transmission of 'f' successful.\n" in text


def test_inetd_mode_transfers(make_site):
    site = make_site()
    port = site.srv.start_inetd()
    site.file("i", b"inetd" * 1000)
    f = site.srv.ftp(port)
    f.login("demo", "demo")
    got = []
    f.retrbinary("RETR i", got.append)
    assert b"".join(got) == b"inetd" * 1000
    f.set_pasv(False)
    f.storbinary("STOR j", __import__("io").BytesIO(b"back"))
    assert site.read("j") == b"back"
    f.quit()


def test_shared_block_size_with_several_sessions(make_site):
    # Four live sessions share 1000 bytes: 250-byte blocks, both ways.
    site = make_site('  XFER_BUFSIZE="1000"\n  CHANGE_BUFSIZE="yes"\n')
    others = [site.control() for _ in range(3)]
    data = bytes(range(256)) * 400
    site.file("shared", data)
    c = site.control()
    assert wait_until(lambda: len([r for r in site.srv.registry() if r.in_use == IN_USE]) == 4)
    body, replies = download(c, "shared")
    assert body == data and replies[-1].startswith("226")
    assert upload(c, "STOR back", data)[-1].startswith("226")
    assert site.read("back") == data
    for o in others:
        o.close()


@pytest.mark.parametrize("command, reply, ends, logged", [
    ("RETR missing", "553 Error: No such file or directory.", False,
     "Error: 'No such file or directory' while trying to receive file 'missing'.\n"),
    ("RETR adir", "550 Error: Is a directory.", False, None),
    ("STOR adir", "553 Error: Is a directory.", True,
     "Error: 'Is a directory' while trying to store file 'adir'.\n"),
    ("APPE nodir/x", "553 Error: No such file or directory.", True,
     "Error: 'No such file or directory' while trying to store file 'nodir/x'.\n"),
])
def test_failure_replies(site, command, reply, ends, logged):
    os.makedirs(os.path.join(site.home, "adir"), exist_ok=True)
    c = site.control()
    assert c.command(command) == [reply]
    if ends:
        assert c.closed()
    else:
        assert c.command("NOOP")[-1].startswith("200")
    assert os.path.isdir(os.path.join(site.home, "adir"))
    if logged:
        assert "]: " + logged in site.log()


@pytest.mark.parametrize("command", ["RETR big", "STOR up"])
def test_unfinished_control_line_during_a_transfer(make_site, command):
    site = make_site('  CONTROL_TIMEOUT="1"\n')
    os.truncate(site.file("big"), BIG)
    c = site.control()
    data = pasv(c)
    assert c.command(command)[-1].startswith("150")
    c.send("NOO", end=b"")  # never ended by a line feed
    assert c.reply() == ["421 Kicked from the server due to control connection timeout."]
    assert c.closed()
    data.close()


@pytest.mark.parametrize("kind", ["fifo", "device", "link to a fifo"])
@pytest.mark.parametrize("command", ["STOR", "APPE", "REST 2\r\nSTOR"])
def test_upload_refuses_what_is_not_a_plain_file(make_site, tmp_path, kind, command):
    # A FIFO without a reader used to hold the session until the control
    # timeout, and was then removed and replaced by an empty file; a device
    # was written to.
    scripts, log = write_scripts(tmp_path)
    site = make_site(scripts, chroot=False)
    target = os.path.join(site.home, "node")
    if kind == "device":
        os.mknod(target, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # /dev/null
    else:
        os.mkfifo(os.path.join(site.home, "fifo"))
        if kind == "fifo":
            os.rename(os.path.join(site.home, "fifo"), target)
        else:
            os.symlink("fifo", target)
    before = os.lstat(target)
    c = site.control()
    data = pasv(c)
    *sent, last = command.split("\r\n")
    for line in sent:
        assert c.command(line)[0].startswith("350")
    assert c.command(last + " " + target) == ["553 Error: Not a regular file."]
    data.close()
    assert c.command("NOOP") == ["200 OK"]       # the session goes on
    after = os.lstat(target)
    assert (after.st_mode, after.st_ino) == (before.st_mode, before.st_ino)
    assert log.read_text().splitlines() == ["pre " + target, "post " + target]
    assert "]: Error: 'Not a regular file' while trying to store file '%s'.\n" % target in site.log()


@pytest.mark.parametrize("command, line", [("RETR big", "ABOR"), ("STOR up", "NOOP")])
def test_control_line_sent_with_the_command(make_site, command, line):
    # The line arrives in one piece with the command, so the line reader
    # already holds it when the transfer starts: it counts as input waiting.
    site = make_site('  DATA_TIMEOUT="60"\n')
    os.truncate(site.file("big"), BIG)
    c = site.control()
    data = pasv(c)
    c.sock.sendall(("%s\r\n%s\r\n" % (command, line)).encode())
    assert c.reply()[-1].startswith("150")
    if line == "ABOR":
        assert c.reply() == ["426 Transfer aborted."]
        assert c.reply() == ["226 Aborted."]
    assert c.closed()
    data.close()


def test_shared_block_size_sets_the_receive_size(make_site):
    # Each received ASCII block is cut at its first zero byte, so what is
    # kept of the stream shows the size of the first block.
    site = make_site('  XFER_BUFSIZE="1000"\n  CHANGE_BUFSIZE="yes"\n')
    stream = b"a\0" + b"b" * 998
    others = [site.control() for _ in range(3)]
    c = site.control()
    assert wait_until(lambda: len([r for r in site.srv.registry() if r.in_use == IN_USE]) == 4)
    assert c.command("TYPE A")[-1].startswith("200")
    # Four sessions: 250-byte blocks, 249 bytes received at a time.
    assert upload(c, "STOR four", stream)[-1].startswith("226")
    assert site.read("four") == b"a" + b"b" * (1000 - 249)
    for o in others:
        o.close()
    assert wait_until(lambda: len([r for r in site.srv.registry() if r.in_use == IN_USE]) == 1)
    # One session: the whole 1000 bytes, 999 at a time.
    assert upload(c, "STOR one", stream)[-1].startswith("226")
    assert site.read("one") == b"ab"


@pytest.mark.parametrize("type_cmd", ["TYPE I", "TYPE A"])
def test_receive_error_during_upload(site, type_cmd):
    # The client resets the data connection: what arrived stays, nothing
    # more is written, and the upload ends the session.
    site.file("r", b"0123456789")
    c = site.control()
    c.command(type_cmd)
    data = pasv(c)
    assert c.command("STOR r")[-1].startswith("150")
    data.sendall(b"part")
    assert wait_until(lambda: site.read("r") == b"part")
    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    data.close()
    assert c.reply() == ["426 Transfer aborted."]
    assert c.closed()
    assert site.read("r") == b"part"
    assert site.replied(1, "426 Transfer aborted.")
