"""Control bytes from outside (command lines, resolved host names) never
reach the status log or the text log raw: a CR or LF would forge an entry
for every reader of the file, an ESC sequence would drive the terminal of
whoever reads it (tail, ADMIN_LOG)."""
import os
import re
import subprocess

import pytest

from corvad_server import wait_until

ENTRY = re.compile(rb"\d+ [0-3] [0-2] [\x20-\x7e\x80-\xff]*")


def entries(srv):
    """The status log as a reader that ends lines at CR or LF sees it."""
    with open(srv.path("/var/corvad.status"), "rb") as f:
        data = f.read()
    return [line for line in data.replace(b"\r", b"\n").split(b"\n") if line]


def text_log(srv):
    try:
        with open(os.path.join(srv.dir, "text.log"), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


@pytest.fixture
def hostile_reverse_name(tmp_path):
    """/etc/hosts (of this sandbox only) names 192.0.2.1 with an ESC
    sequence and a DEL in the name."""
    hosts = tmp_path / "hosts"
    hosts.write_bytes(b"127.0.0.1 localhost\n192.0.2.1 evil\x1b[2J\x7fname\n")
    subprocess.run(["mount", "--bind", str(hosts), "/etc/hosts"], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "/etc/hosts"], check=True)


def test_command_lines_with_control_bytes(server):
    srv = server(config='global {\n  LOGFILE="{dir}/text.log"\n  FILE_AUTH="{userfile}"\n}\n',
                 users="other pw x /tmp\n")
    port = srv.start_inetd()
    with srv.control(port) as c:
        c.reply()
        assert c.command(b"SYST\r1 3 1 230 forged") == ["215 UNIX Type: L8"]
        assert c.command(b"NOOP\x1b]0;owned\x07\x7f") == ["503 USER expected."]
        assert c.command("USER guest\x7f") == ["331 Password please."]
        assert c.command("PASS x") == ["421 Authentication incorrect."]
        assert c.reply() == ["530 Login incorrect."]
        assert c.command("QUIT") == ["221 "]
    assert wait_until(lambda: any(e.endswith(b" 1 0 quit") for e in entries(srv)))
    for entry in entries(srv):
        assert ENTRY.fullmatch(entry), entry
    commands = [e.split(b" ", 3)[3] for e in entries(srv) if e.split(b" ")[1] == b"2"]
    assert commands[:3] == [b"SYST?1 3 1 230 forged", b"NOOP?]0;owned??", b"USER guest?"]
    assert wait_until(lambda: b"Quitting." in text_log(srv))
    assert b"Login as user 'guest?' failed.\n" in text_log(srv)
    assert not re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", text_log(srv))


def test_resolved_host_name_with_control_bytes(server, hostile_reverse_name):
    srv = server(config='global {\n  RESOLVE_CLIENT_IP="yes"\n  LOGFILE="{dir}/text.log"\n}\n')
    port = srv.start_inetd()
    with srv.control(port, host="192.0.2.1") as c:
        c.reply()
        assert c.command("QUIT") == ["221 "]
    assert wait_until(lambda: b"Quitting." in text_log(srv))
    assert entries(srv)[0].split(b" ", 1)[1] == b"1 0 connect evil?[2J?name"
    assert b"]: Incoming connection from evil?[2J?name.\n" in text_log(srv)
    assert b"\x1b" not in text_log(srv)
