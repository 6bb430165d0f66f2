"""Navigation and file-management commands on a raw control connection:
exact replies, the rename state, the write scripts and the USB-storage rule."""
import os
import re
import stat
import subprocess

import pytest

from corvad_server import wait_until
from ftp_accounts import make_home, password


def conf(**options):
    body = "".join('  %s="%s"\n' % kv for kv in options.items())
    return "global {\n" + body + "}\n"


def logged_in(srv, name="ftpuser", args=("-i",)):
    port = srv.start_inetd(args=args)
    c = srv.control(port)
    assert c.reply()[-1].startswith("220 ")
    assert c.login(name, password(name))[-1] == "230 User logged in."
    return c


@pytest.fixture
def home():
    """ftpuser's home with a file, a directory and a sub-directory in it."""
    h = make_home("ftpuser")
    for d in ("d", "d/sub"):
        os.mkdir(os.path.join(h, d))
        os.chown(os.path.join(h, d), 2001, 2000)
    for f, text in (("a", "aaa"), ("d/b", "bb")):
        with open(os.path.join(h, f), "w") as fh:
            fh.write(text)
        os.chown(os.path.join(h, f), 2001, 2000)
    return h


def test_pwd_cwd_cdup(server, home):
    srv = server(config=conf(LOGFILE="{dir}/corvad.log"))
    with logged_in(srv) as c:
        assert c.command("PWD") == ['257 "/" is the current working directory.']
        assert c.command("CDUP") == ["250 OK"]
        assert c.command("XPWD") == ['257 "/" is the current working directory.']
        assert c.command("CWD d/sub") == ["250 OK"]
        assert c.command("PWD") == ['257 "/d/sub" is the current working directory.']
        assert c.command("XCUP") == ["250 OK"]
        assert c.command("PWD") == ['257 "/d" is the current working directory.']
        assert c.command("CWD ../../..") == ["250 OK"]
        assert c.command("PWD") == ['257 "/" is the current working directory.']
        assert c.command("XCWD d/") == ["250 OK"]
        assert c.command("PWD") == ['257 "/d/" is the current working directory.']
        assert c.command("CWD /a") == ["550 Error: Not a directory."]
        assert c.command("CWD missing") == ["550 Error: No such file or directory."]
        assert c.command("PWD") == ['257 "/d/" is the current working directory.']
    with open(os.path.join(srv.dir, "corvad.log")) as f:
        log = f.read()
    assert "Changed directory to 'd/sub'.\n" in log
    assert "Error: 'No such file or directory' while changing directory to 'missing'.\n" in log


def test_cwd_into_directory_that_cannot_be_entered(server, home):
    os.mkdir(home + "/locked", 0o600)
    srv = server(config=conf(LOGFILE="{dir}/corvad.log"))
    with logged_in(srv) as c:
        assert c.command("CWD locked") == ["250 OK"]
        assert c.command("PWD") == ['257 "/locked" is the current working directory.']
        assert c.command("SIZE ../a") == ["213 3"]
    line = "50 directory to '/locked'.\n"
    wait_until(lambda: line in open(os.path.join(srv.dir, "corvad.log")).read())
    assert line in open(os.path.join(srv.dir, "corvad.log")).read()


def test_mkd_rmd_dele(server, home):
    srv = server(config=conf())
    with logged_in(srv) as c:
        assert c.command("MKD new dir  ") == ['257 "new dir  " has been created.']
        assert os.path.isdir(home + "/new dir")
        assert stat.S_IMODE(os.stat(home + "/new dir").st_mode) == 0o755
        assert c.command("XMKD d/x") == ['257 "d/x" has been created.']
        assert c.command("MKD d") == ["550 Error: File exists."]
        assert c.command("MKD nodir/x") == ["550 Error: No such file or directory."]
        assert c.command("RMD new dir") == ["250 OK"]
        assert c.command("XRMD /d/x") == ["250 OK"]
        assert c.command("RMD d") == ["550 Error: Directory not empty."]
        assert c.command("RMD missing") == ["550 Error: No such file or directory."]
        assert c.command("DELE d/b") == ["200 OK"]
        assert c.command("DELE d/b") == ["550 Error: No such file or directory."]
        assert c.command("DELE d") == ["550 Error: Is a directory."]
        assert sorted(os.listdir(home)) == ["a", "d"]
        assert os.listdir(home + "/d") == ["sub"]


def test_umask_applies_to_mkd(server, home):
    srv = server(config=conf(UMASK="077"))
    with logged_in(srv) as c:
        assert c.command("MKD private") == ['257 "private" has been created.']
    assert stat.S_IMODE(os.stat(home + "/private").st_mode) == 0o700


def test_umask_of_directory_section_follows_cwd(server, home):
    srv = server(config='global {\n  directory "/d" {\n    UMASK="077"\n  }\n}\n')
    with logged_in(srv) as c:
        assert c.command("MKD top") == ['257 "top" has been created.']
        assert c.command("CWD d") == ["250 OK"]
        assert c.command("MKD inner") == ['257 "inner" has been created.']
        assert c.command("CDUP") == ["250 OK"]
        assert c.command("MKD top2") == ['257 "top2" has been created.']
    modes = {n: stat.S_IMODE(os.stat(home + "/" + n).st_mode) for n in ("top", "d/inner", "top2")}
    assert modes == {"top": 0o755, "d/inner": 0o700, "top2": 0o755}


def test_rename(server, home):
    srv = server(config=conf())
    with logged_in(srv) as c:
        assert c.command("RNTO x") == ["503 RNFR before RNTO expected."]
        assert c.command("RNFR missing") == ["550 Error: No such file or directory."]
        assert c.command("RNTO x") == ["503 RNFR before RNTO expected."]
        # Onto an existing name: refused, and a new RNFR is needed.
        assert c.command("RNFR a") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO d/b") == ["550 Error: file exists."]
        assert c.command("RNTO c") == ["503 RNFR before RNTO expected."]
        # Onto itself.
        assert c.command("RNFR a") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO a") == ["250 OK"]
        # Other commands may come between RNFR and RNTO.
        assert c.command("RNFR a") == ["350 File exists, ready for destination name"]
        assert c.command("PWD") == ['257 "/" is the current working directory.']
        assert c.command("RNTO renamed  ") == ["250 OK"]
        assert sorted(os.listdir(home)) == ["d", "renamed"]
        # A failed rename ends the pending rename too.
        assert c.command("RNFR renamed") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO nodir/x") == ["550 Error: No such file or directory."]
        assert c.command("RNTO y") == ["503 RNFR before RNTO expected."]


def test_rnto_does_not_replace_an_unreadable_file(server, home):
    with open(home + "/secret", "w") as f:
        f.write("keep")
    os.chmod(home + "/secret", 0)
    srv = server(config=conf())
    with logged_in(srv) as c:
        assert c.command("RNFR a") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO secret") == ["550 Error: file exists."]
    with open(home + "/secret") as f:
        assert f.read() == "keep"


def test_rnto_absolute_target_like_a_relative_one(server, home):
    srv = server(config=conf())
    with logged_in(srv) as c:
        assert c.command("CWD /d") == ["250 OK"]
        for target in ("/d/sub/new", "/dnew", "sub/again", "/d/last"):
            assert c.command("RNFR " + ("b" if target == "/d/sub/new" else last)) == \
                ["350 File exists, ready for destination name"]
            assert c.command("RNTO " + target) == ["250 OK"]
            last = target
        assert c.command("RNFR /d/last") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO /elsewhere/new") == ["550 Error: No such file or directory."]
        assert c.command("RNTO x") == ["503 RNFR before RNTO expected."]
    assert os.listdir(home + "/d/sub") == []
    assert os.path.isfile(home + "/d/last")


def test_size_mdtm(server, home):
    big = home + "/big"
    with open(big, "wb") as f:
        f.truncate(5 * 1024 ** 3)
    os.utime(home + "/a", (0, 1709210096))  # 2024-02-29 12:34:56 UTC
    srv = server(config=conf())
    with logged_in(srv) as c:
        assert c.command("SIZE big") == ["213 5368709120"]
        assert c.command("SIZE a") == ["213 3"]
        assert c.command("SIZE d") == ["213 %d" % os.stat(home + "/d").st_size]
        assert c.command("SIZE missing") == ["550 Error: No such file or directory."]
        assert c.command("MDTM a") == ["213 20240229123456"]
        assert c.command("MDTM missing") == [
            "550 Error while determining the modification time: No such file or directory"]


def test_stat(server, home):
    srv = server(config=conf())
    with logged_in(srv) as c:
        reply = c.command("STAT d/b")
        assert reply[0] == "213-Status of d/b:"
        assert re.fullmatch(r"-rw-r--r--   1 2001     2000     2 \w{3} [ \d]\d \d\d:\d\d /d/b",
                            reply[1]), reply[1]
        assert reply[2:] == ["213 End of Status."]
        reply = c.command("STAT")
        assert reply[0] == "213-Status of :"
        assert reply[1].startswith("drwxr-xr-x") and reply[1].endswith(" /")
        assert c.command("CWD d") == ["250 OK"]
        assert c.command("STAT")[1].endswith(" /d/")
        c.send("STAT missing")
        assert c.raw_line() == b"213-Status of missing:\r\n"
        assert c.raw_line() == b"213-Error: No such file or directory.\n"
        assert c.raw_line() == b"213 End of Status.\r\n"


def test_stat_shows_control_bytes_of_names_and_link_targets_as_question_marks(server, home):
    # A link target holding CR LF used to reach the control connection raw:
    # the client read a forged "226" and was out of step from then on.
    os.symlink("x\r\n226 forged\r\n\x1b[2J", os.path.join(home, "trap"))
    os.symlink("t", os.path.join(home, "name\x7f"))
    srv = server(config=conf())
    with logged_in(srv) as c:
        c.send("STAT trap")
        assert c.raw_line() == b"213-Status of trap:\r\n"
        line = c.raw_line()
        assert line.endswith(b" /trap -> x??226 forged???[2J\r\n"), line
        assert line.startswith(b"lrwxrwxrwx ")
        assert c.raw_line() == b"213 End of Status.\r\n"
        c.send(b"STAT name\x7f")
        assert c.raw_line() == b"213-Status of name?:\r\n"
        assert c.raw_line().endswith(b" /name? -> t\r\n")
        assert c.raw_line() == b"213 End of Status.\r\n"
        assert c.command("NOOP") == ["200 OK"]


def test_stat_names_owner_with_resolve_uids(server, home):
    srv = server(config=conf(RESOLVE_UIDS="yes"))
    with logged_in(srv) as c:
        reply = c.command("STAT a")
        assert reply[1].startswith("-rw-r--r--   1 ftpuser  ftpusers 3 "), reply[1]


# Write scripts ------------------------------------------------------------------

def script_server(server, tmp_path, **options):
    """A FILE_AUTH user without change of root, and scripts that append their
    argument to a record file."""
    record = tmp_path / "record"
    for kind in ("pre", "post"):
        script = tmp_path / kind
        script.write_text('#!/bin/sh\necho "%s $1" >> %s\n' % (kind, record))
        script.chmod(0o755)
    work = "/mnt/work"
    os.makedirs(work + "/dir")
    with open(work + "/f", "w") as f:
        f.write("x")
    srv = server(config=conf(FILE_AUTH="{userfile}", DO_CHROOT="no",
                             PRE_WRITE_SCRIPT=str(tmp_path / "pre"),
                             POST_WRITE_SCRIPT=str(tmp_path / "post"), **options),
                 users="worker pw x /mnt\n")
    return srv, record


def records(record):
    return record.read_text().splitlines() if record.exists() else []


def test_write_scripts_around_every_change(server, tmp_path):
    srv, record = script_server(server, tmp_path)
    port = srv.start_inetd()
    with srv.control(port) as c:
        c.reply()
        assert c.login("worker", "pw") == ["230 User logged in."]
        assert c.command("CWD /mnt/work") == ["250 OK"]
        steps = [
            ("MKD new  ", '257 "new  " has been created.', "/mnt/work/new"),
            ("RMD new", "250 OK", "/mnt/work/new"),
            ("RMD new", "550 Error: No such file or directory.", "/mnt/work/new"),
            ("DELE missing", "550 Error: No such file or directory.", "/mnt/work/missing"),
            ("SITE CHMOD 600 f", "200 CHMOD successful.", "/mnt/work/f"),
            ("SITE CHOWN 2001 f", "200 CHOWN successful.", "/mnt/work/f"),
            ("DELE f", "200 OK", "/mnt/work/f"),
        ]
        for command, reply, path in steps:
            assert c.command(command) == [reply]
            assert c.command("NOOP") == ["200 OK"]  # the post script has run
            assert records(record)[-2:] == ["pre " + path, "post " + path], command
        assert c.command("RNFR dir") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO moved ") == ["250 OK"]
        assert c.command("NOOP") == ["200 OK"]
        assert records(record)[-2:] == ["pre /mnt/work/moved", "post /mnt/work/moved"]
        # Commands that write nothing run no script.
        count = len(records(record))
        for command in ("SIZE moved", "MDTM moved", "CWD moved", "CDUP", "PWD"):
            c.command(command)
        assert c.command("RNFR moved") == ["350 File exists, ready for destination name"]
        assert c.command("NOOP") == ["200 OK"]
        assert len(records(record)) == count


@pytest.mark.parametrize("dataport20", ["yes", "no"])
def test_write_script_runs_with_only_the_session_users_ids(server, home, dataport20):
    # With DATAPORT20 the session keeps root as its real and saved id; the
    # script must not inherit them.
    hooks = "/mnt/hooks"
    os.makedirs(hooks)
    os.chmod(hooks, 0o777)
    script = hooks + "/pre"
    with open(script, "w") as f:
        f.write("#!/bin/sh\ngrep -E '^(Uid|Gid):' /proc/$$/status >> %s/ids\n" % hooks)
    os.chmod(script, 0o755)
    srv = server(config=conf(DATAPORT20=dataport20, DO_CHROOT="no", PRE_WRITE_SCRIPT=script))
    with logged_in(srv) as c:
        assert c.command("MKD %s/new" % home) == ['257 "%s/new" has been created.' % home]
    with open(hooks + "/ids") as f:
        ids = {k: [int(v) for v in rest.split()] for k, _, rest in
               (line.partition(":") for line in f.read().splitlines())}
    assert ids == {"Uid": [2001] * 4, "Gid": [2000] * 4}


# A program that records that it ran, and as which effective user.  Static:
# it must run inside a changed root that holds nothing else.
PLANTED = r"""
#include <stdio.h>
#include <unistd.h>
int main(int argc, char **argv)
{
    FILE *f = fopen("/planted-ran", "a");
    if (f != NULL) {
        fprintf(f, "%d %s\n", (int)geteuid(), argc > 1 ? argv[1] : "");
        fclose(f);
    }
    return 0;
}
"""


@pytest.mark.parametrize("account", ["file_auth", "system"])
def test_program_uploaded_at_script_path_never_runs(server, tmp_path, account):
    # Inside a changed root the script paths name files of the user's tree.
    # A FILE_AUTH user keeps the daemon's ids, and with DATAPORT20 a system
    # account keeps root as its real id: what runs there runs as root.
    source = tmp_path / "planted.c"
    source.write_text(PLANTED)
    program = tmp_path / "planted"
    subprocess.run(["gcc", "-static", "-o", str(program), str(source)], check=True)
    options = dict(PRE_WRITE_SCRIPT="/var/hook", POST_WRITE_SCRIPT="/var/hook",
                   LOGFILE="{dir}/corvad.log")
    if account == "file_auth":
        root, name, pw = "/mnt/usb1_1", "guest", "secret"
        os.makedirs(root)
        srv = server(config=conf(FILE_AUTH="{userfile}", **options),
                     users="guest secret x %s\n" % root)
    else:
        root, name, pw = make_home("ftpuser"), "ftpuser", "ftppw"
        srv = server(config=conf(DATAPORT20="yes", **options))
    ftp = srv.ftp(srv.start_inetd())
    try:
        ftp.login(name, pw)
        ftp.mkd("/var")
        with open(program, "rb") as f:
            ftp.storbinary("STOR /var/hook", f)
        assert ftp.sendcmd("SITE CHMOD 755 /var/hook") == "200 CHMOD successful."
        assert ftp.mkd("/x") == "/x"
        assert ftp.sendcmd("DELE /var/hook") == "200 OK"
    finally:
        ftp.close()
    assert not os.path.exists(root + "/planted-ran")
    with open(os.path.join(srv.dir, "corvad.log")) as f:
        assert "Write scripts are not run inside the changed root.\n" in f.read()


# SITE CHMOD and CHOWN ----------------------------------------------------------

def test_site_chmod(server, home):
    srv = server(config=conf())
    path = home + "/a"
    with logged_in(srv) as c:
        assert c.command("SITE CHMOD 640 a") == ["200 CHMOD successful."]
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
        assert c.command("SITE chmod 0000000604 /a") == ["200 CHMOD successful."]
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o604
        for bad in ("SITE CHMOD 9zz a", "SITE CHMOD 0x1ff a", "SITE CHMOD -1 a",
                    "SITE CHMOD 77777 a", "SITE CHMOD 100000000000644 a", "SITE CHMOD  a"):
            reply = c.command(bad)
            assert reply[0].startswith("550 "), bad
            assert stat.S_IMODE(os.stat(path).st_mode) == 0o604, bad
        assert c.command("SITE CHMOD 640") == ["550 Usage: SITE CHMOD <permissions> <filename>"]
        assert c.command("SITE CHMOD 640 missing") == ["550 Error: No such file or directory."]


@pytest.mark.parametrize("mask", ["4755", "2755", "6755", "06777", "7777"])
def test_site_chmod_refuses_set_id_modes(server, mask):
    # A FILE_AUTH user without FILE_AUTH_USER works as root: a set-user-id
    # file made on the stick would be a root shell.
    os.makedirs("/mnt/usb1_1")
    tool = "/mnt/usb1_1/tool"
    with open(tool, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(tool, 0o755)
    srv = server(config=conf(FILE_AUTH="{userfile}"), users="guest pw x /mnt/usb1_1\n")
    port = srv.start_inetd()
    with srv.control(port) as c:
        c.reply()
        assert c.login("guest", "pw") == ["230 User logged in."]
        assert c.command("SITE CHMOD %s tool" % mask) == [
            "550 Error: set-user-id and set-group-id modes are not allowed."]
        assert stat.S_IMODE(os.stat(tool).st_mode) == 0o755
        assert c.command("SITE CHMOD 1777 tool") == ["200 CHMOD successful."]   # sticky is fine
    assert stat.S_IMODE(os.stat(tool).st_mode) == 0o1777


def test_site_chmod_file_name_with_blanks(server, home):
    with open(home + "/two words", "w") as f:
        f.write("")
    os.chown(home + "/two words", 2001, 2000)
    srv = server(config=conf())
    with logged_in(srv) as c:
        assert c.command("SITE CHMOD 600 two words") == ["200 CHMOD successful."]
    assert stat.S_IMODE(os.stat(home + "/two words").st_mode) == 0o600


def test_site_chown_by_number_and_by_name(server):
    h = make_home("ftpadmin")
    path = h + "/f"
    with open(path, "w") as f:
        f.write("")
    srv = server(config=conf(RESOLVE_UIDS="yes"))
    with logged_in(srv, "ftpadmin") as c:
        assert c.command("SITE CHOWN 2001 f") == ["200 CHOWN successful."]
        assert (os.stat(path).st_uid, os.stat(path).st_gid) == (2001, 0)
        assert c.command("SITE CHOWN ftpcaps.staff f") == ["200 CHOWN successful."]
        assert (os.stat(path).st_uid, os.stat(path).st_gid) == (2002, 50)
        assert c.command("SITE CHOWN 0x7d3.0 f") == ["200 CHOWN successful."]
        assert (os.stat(path).st_uid, os.stat(path).st_gid) == (2003, 0)
        assert c.command("SITE CHOWN nosuch f") == ["550 User 'nosuch' not found."]
        assert c.command("SITE CHOWN ftpuser.nosuch f") == ["550 Group 'nosuch' not found."]
        assert c.command("SITE CHOWN 2001") == [
            "550 Usage: SITE CHOWN <owner>[.<group>] <filename>"]
        reply = c.command("SITE CHOWN .staff f")
        assert reply[0].startswith("550 ")
        assert c.command("SITE CHOWN 2001 missing") == ["550 Error: No such file or directory."]
        assert (os.stat(path).st_uid, os.stat(path).st_gid) == (2003, 0)


def test_site_chown_names_need_resolve_uids(server):
    make_home("ftpadmin")
    srv = server(config=conf())
    with logged_in(srv, "ftpadmin") as c:
        assert c.command("SITE CHOWN ftpuser f") == ["550 User 'ftpuser' not found."]


def test_help_for_unknown_name_is_5xx(server, home):
    srv = server(config=conf())
    with logged_in(srv) as c:
        reply = c.command("HELP NOSUCH")
        assert reply[-1][:1] == "5"
        assert c.command("HELP mkd") == ["214 Syntax: <sp> pathname"]


# The USB-storage rule (-k) -------------------------------------------------------

def test_usb_rule_with_short_home(server):
    make_home("usbshort")
    os.makedirs("/mnt/usb1_1")
    os.makedirs("/mnt/data")
    os.chmod("/mnt/usb1_1", 0o777)
    os.chmod("/mnt/data", 0o777)
    refused = ["550 Error: Only support create directory in USB storage "
               "(directory beginning with usb)."]
    srv = server(config=conf())
    with logged_in(srv, "usbshort", args=("-i", "-k")) as c:
        assert c.command("MKD /usb1_1/x") == ['257 "/usb1_1/x" has been created.']
        assert c.command("MKD /data/x") == refused
        rename_refused = ["550 Error:\tOnly support to rename file(or directory) in USB storage ."]
        assert c.command("RNFR /data") == rename_refused
        # Nothing moves out of USB storage, whichever way the target is written.
        for target in ("/data/x", "../data/x"):
            assert c.command("RNFR /usb1_1/x") == ["350 File exists, ready for destination name"]
            assert c.command("CWD /usb1_1") == ["250 OK"]
            assert c.command("RNTO " + target) == rename_refused
            assert c.command("RNTO x") == ["503 RNFR before RNTO expected."]
        os.chmod("/mnt/usb1_1", 0o775)
        assert c.command("MKD /usb1_1/y") == refused
    assert os.path.isdir("/mnt/usb1_1/x") and not os.path.exists("/mnt/usb1_1/y")
    assert not os.path.exists("/mnt/data/x")


def test_usb_rule_with_long_home_allows_everything(server):
    make_home("usblong")
    srv = server(config=conf())
    with logged_in(srv, "usblong", args=("-i", "-k")) as c:
        assert c.command("MKD /anything") == ['257 "/anything" has been created.']
        assert c.command("RNFR /anything") == ["350 File exists, ready for destination name"]
        assert c.command("RNTO other") == ["250 OK"]


def test_usb_rule_off_without_k(server):
    make_home("usbshort")
    os.makedirs("/mnt/data", mode=0o777)
    os.chmod("/mnt/data", 0o777)
    srv = server(config=conf())
    with logged_in(srv, "usbshort") as c:
        assert c.command("MKD /data/x") == ['257 "/data/x" has been created.']


def test_usb_refusal_still_runs_scripts(server, tmp_path):
    srv, record = script_server(server, tmp_path)
    port = srv.start_inetd(args=("-i", "-k"))
    with srv.control(port) as c:
        c.reply()
        assert c.login("worker", "pw") == ["230 User logged in."]
        assert c.command("MKD /mnt/work/x")[0].startswith("550 Error: Only support create")
        assert c.command("NOOP") == ["200 OK"]
        assert records(record) == ["pre /mnt/work/x", "post /mnt/work/x"]
    assert not os.path.exists("/mnt/work/x")
