"""What real clients meet: whole command lines, listing dates, NLST paths,
FEAT, permanent errors, pacing and passive listeners of the other family,
each with the client that showed it."""
import calendar
import os
import socket
import subprocess
import time

import pytest

from conftest import download, epsv, pasv, port_listener, recv_all
from corvad_server import DEADLINE, wait_until

TIMEOUT = 60
LINE_MAX = 4096 + 64   # the server's longest command line (PATH_MAX + 64)
LONG_NAME = "n" * 246 + ".dat"   # 250 bytes: "RETR name" is longer than 254


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, timeout=TIMEOUT, **kw)
    assert r.returncode == 0, (args, r.stdout[-2000:], r.stderr[-2000:])
    return r


# Whole command lines -------------------------------------------------------

@pytest.mark.parametrize("length", [253, 254, 255, 300, 4000, LINE_MAX])
@pytest.mark.parametrize("end", [b"\r\n", b"\n"])
def test_a_long_line_is_one_command(site, length, end):
    c = site.control()
    # NOOP ignores its argument: one reply for the whole line, and the next
    # command's reply follows in step.
    assert c.command("NOOP " + "x" * (length - 5), end=end) == ["200 OK"]
    assert c.command("SYST") == ["215 UNIX Type: L8"]


@pytest.mark.parametrize("length", [LINE_MAX + 1, 3 * LINE_MAX, 100000])
def test_a_too_long_line_is_refused_once_and_dropped(site, length):
    c = site.control()
    c.send("NOOP " + "x" * (length - 5) + "\r\nSYST")
    assert c.reply() == ["500 Command line too long."]
    assert c.reply() == ["215 UNIX Type: L8"]
    assert c.command("PWD") == ['257 "/" is the current working directory.']


@pytest.mark.parametrize("length", [250, 254, 300, LINE_MAX + 10])
def test_passwords_of_long_lines_stay_out_of_the_status_log(make_site, length):
    site = make_site()
    secret = ("s3cr3t" * (length // 6 + 1))[:length - 5]
    c = site.control(login=False)
    assert c.command("USER demo") == ["331 Password please."]
    c.send("PASS " + secret)
    first = c.reply()
    if length <= LINE_MAX:
        assert first == ["421 Authentication incorrect."]
        assert c.reply() == ["530 Login incorrect."]
    else:
        assert first == ["500 Command line too long."]
    assert c.command("SYST") == ["215 UNIX Type: L8"]
    assert site.replied(1, "215 UNIX Type: L8")
    log = "\n".join(site.srv.statuslog())
    assert "PASS ***" in log
    assert "s3cr" not in log and "3t" not in log


def test_curl_fetches_a_250_byte_name(site, tmp_path):
    site.file("pub/" + LONG_NAME, b"long name\n")
    out = tmp_path / "out"
    run(["curl", "-sS", "--max-time", "30", "-o", str(out), site.url("pub/" + LONG_NAME)])
    assert out.read_bytes() == b"long name\n"


# Permanent failures are 5xx ----------------------------------------------------

def lftp(site, commands):
    """lftp with few and quick retries: a temporary (4xx) failure shows as a
    repeated command in the status log instead of a long wait."""
    script = ("set net:max-retries 3; set net:reconnect-interval-base 1; "
              "set net:reconnect-interval-max 1; set net:timeout 10; set cmd:fail-exit no; "
              + "; ".join(commands) + "; quit")
    return subprocess.run(["lftp", "-u", "demo,demo", "-e", script,
                           "ftp://127.0.0.1:%d" % site.port],
                          capture_output=True, text=True, timeout=TIMEOUT)


def commands_seen(site, prefix):
    return [l.split(" ", 3)[3] for l in site.srv.statuslog()
            if l.split(" ", 3)[1:3] == ["2", "0"] and l.split(" ", 3)[3].startswith(prefix)]


@pytest.mark.parametrize("command, sent, reply", [
    ("cd nosuchdir", "CWD nosuchdir", "550 Error: No such file or directory."),
    ("rm nosuch", "DELE nosuch", "550 Error: No such file or directory."),
    ("rmdir nosuch", "RMD nosuch", "550 Error: No such file or directory."),
    ("mkdir pub", "MKD pub", "550 Error: File exists."),
    ("mv nosuch other", "RNFR nosuch", "550 Error: No such file or directory."),
])
def test_lftp_gives_up_at_once_on_permanent_failures(site, command, sent, reply):
    site.file("pub/x", b"x")
    r = lftp(site, [command])
    assert reply[:3] in r.stderr, r.stderr
    assert site.replied(2, reply)
    assert commands_seen(site, sent) == [sent]


def test_lftp_mv_with_absolute_paths(site):
    site.file("a/x", b"data")
    site.file("a/sub/keep", b"")
    r = lftp(site, ["mv /a/x /a/y", "mv /a/y /a/sub/z", "cd /a", "mv /a/sub/z /top"])
    assert r.returncode == 0 and r.stderr == "", r.stderr
    assert site.read("top") == b"data"
    assert not os.path.exists(os.path.join(site.home, "a/x"))
    assert sorted(os.listdir(os.path.join(site.home, "a/sub"))) == ["keep"]


# tnftp ---------------------------------------------------------------------

def tnftp(site, cwd, script):
    """tnftp without auto-login and prompts, reading `script` as its commands."""
    return subprocess.run(["tnftp", "-n", "-i", "-p", "127.0.0.1", str(site.port)],
                          input="user demo demo\nbinary\n" + script + "quit\n", cwd=str(cwd),
                          capture_output=True, text=True, timeout=TIMEOUT)


def test_tnftp_mget_of_a_pattern_with_a_directory_part(site, tmp_path):
    for name in ("four.txt", "five.txt", "skip.bin"):
        site.file("pub/" + name, name.encode())
    site.file("top.txt", b"top")
    (tmp_path / "pub").mkdir()
    r = tnftp(site, tmp_path, "mget pub/*.txt\n")
    assert sorted(os.listdir(tmp_path / "pub")) == ["five.txt", "four.txt"], r.stdout + r.stderr
    assert (tmp_path / "pub" / "four.txt").read_bytes() == b"four.txt"
    # No directory part, and a directory: bare names as before.
    c = site.control()
    for arg, names in (("*.txt", [b"top.txt"]), ("pub", [b"five.txt", b"four.txt", b"skip.bin"]),
                       ("pub/*.txt", [b"pub/five.txt", b"pub/four.txt"]),
                       ("/pub/f*", [b"/pub/five.txt", b"/pub/four.txt"])):
        data = pasv(c)
        assert c.command("NLST " + arg)[-1].startswith("150")
        assert recv_all(data).split(b"\r\n")[:-1] == names
        assert c.reply() == ["226 Directory list has been submitted."]


def test_tnftp_reget_resumes(site, tmp_path):
    payload = os.urandom(200000)
    site.file("big.bin", payload)
    (tmp_path / "big.bin").write_bytes(payload[:70000])
    r = tnftp(site, tmp_path, "reget big.bin\n")
    assert (tmp_path / "big.bin").read_bytes() == payload, r.stdout + r.stderr
    assert commands_seen(site, "REST") == ["REST 70000"]


def test_feat_names_rest_stream(site):
    lines = site.control().command("FEAT")
    assert " REST STREAM" in lines and " REST" not in lines
    assert lines[0] == "211-Extensions supported:" and lines[-1] == "211 End"


# wget -m: long names and dates of other years ------------------------------

def utc(y, m, d, hh=12, mm=0):
    return calendar.timegm((y, m, d, hh, mm, 0))


def test_wget_mirror_keeps_long_names_and_dates(site, tmp_path):
    dated = {"old.dat": (2025, 12, 30), "next.dat": (2027, 1, 2), "older.dat": (2021, 1, 2)}
    for name, ymd in dated.items():
        path = site.file("tree/" + name, name.encode())
        os.utime(path, (utc(*ymd), utc(*ymd)))
    site.file("tree/sub/" + LONG_NAME, b"long")
    r0 = run(["wget", "-m", "-nH", "-P", str(tmp_path / "m"), "--timeout=20", "--tries=1",
              site.url("tree/")])
    got = tmp_path / "m" / "tree"
    # wget keeps local names below 240 bytes: it stores a shortened name.
    fetched = [p for p in (got / "sub").iterdir() if p.name != ".listing"]
    assert len(fetched) == 1 and LONG_NAME.startswith(fetched[0].name), r0.stderr[-2000:]
    assert fetched[0].read_bytes() == b"long"
    assert commands_seen(site, "RETR " + LONG_NAME) == ["RETR " + LONG_NAME]
    for name, ymd in dated.items():
        assert (got / name).read_bytes() == name.encode()
        # The listing gives the day; wget sets it as a local time.
        assert time.localtime((got / name).stat().st_mtime)[:3] == ymd, name


# MGET with UTF-8 names ---------------------------------------------------------

def test_mget_fetches_utf8_names(site):
    names = ["caf\u00e9.jpg", "plain", "\u65e5\u672c.txt"]
    for n in names:
        site.file(n, n.encode("utf-8") * 2)
    c = site.control()
    lst = port_listener(c)
    c.send(b"MGET " + b" ".join(n.encode("utf-8") for n in names))
    got = []
    for _ in names:
        conn, _ = lst.accept()
        assert c.reply()[-1] == "150 BINARY data connection established."
        got.append(recv_all(conn))
        assert c.reply() == ["226 File transmission successful."]
    assert got == [n.encode("utf-8") * 2 for n in names]
    assert c.command("NOOP") == ["200 OK"]


# XFER_DELAY after the last block -------------------------------------------

def session_pids(listener):
    with open("/proc/%d/task/%d/children" % (listener.pid, listener.pid)) as f:
        return [int(p) for p in f.read().split()]


def sleeping(pid):
    """True while the process waits in nanosleep or clock_nanosleep (x86-64)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0] in ("35", "230")
    except (FileNotFoundError, IndexError):
        return False


@pytest.mark.parametrize("size", [100, 64000, 64001])
def test_download_pauses_after_its_last_block(make_site, size):
    site = make_site('  XFER_DELAY="2000000"\n')
    site.file("small", b"s" * size)
    c = site.control()
    data = pasv(c)
    assert c.command("RETR small")[-1].startswith("150")
    body = b""
    while len(body) < size:
        chunk = data.recv(65536)
        assert chunk, len(body)
        body += chunk
    # Every byte is there; the session now pauses before it ends the transfer.
    (pid,) = session_pids(site.srv.listener)
    assert wait_until(lambda: sleeping(pid))
    data.settimeout(DEADLINE)
    assert data.recv(1) == b""
    assert c.reply() == ["226 File transmission successful."]


# Passive listeners of the other family ---------------------------------------

@pytest.mark.parametrize("host, command, reply", [
    ("127.0.0.1", "EPSV 2", "522 Protocol unsupported, use (1)"),
    ("::1", "EPSV 1", "522 Protocol unsupported, use (2)"),
    ("::1", "PASV", "500 PASV is for IPv4 connections: use EPSV."),
    ("2001:db8:1::1", "PASV", "500 PASV is for IPv4 connections: use EPSV."),
])
def test_passive_listener_of_the_other_family_is_refused_at_once(make_site, host, command, reply):
    site = make_site()
    site.file("f", b"data")
    c = site.control(host=host)
    assert c.command(command) == [reply]
    # Nothing waits for a connection that cannot come; the own family works.
    assert c.command("NOOP") == ["200 OK"]
    data = epsv(c, host=host)
    assert c.command("RETR f")[-1].startswith("150")
    assert recv_all(data) == b"data"
    assert c.reply() == ["226 File transmission successful."]


def test_other_family_listener_with_fxp(make_site):
    site = make_site('  ALLOW_FXP="yes"\n')
    c = site.control()
    assert c.command("EPSV 2")[-1].startswith("229 Entering extended passive mode")
    c6 = site.control(host="::1")
    assert c6.command("PASV")[-1].startswith("227 Entering Passive Mode (0,0,0,0,")


def test_ipv4_mapped_session_takes_pasv(site):
    # An IPv4 client that inetd accepted on a dual-stack IPv6 socket is an
    # IPv4 session: PASV serves it.
    site.file("f", b"mapped")
    port = site.srv.start_inetd(host="::", family=socket.AF_INET6)
    c = site.srv.control(port, host="::ffff:127.0.0.1")
    c.reply()
    assert c.login("demo", "demo")[-1].startswith("230")
    body, replies = download(c, "f")
    assert body == b"mapped" and replies[-1] == "226 File transmission successful."
