"""Logins of system accounts and FILE_AUTH users: every refusal of the login
table, the change of root and of ids, and what a login records."""
import os
import time

import pytest

from corvad_registry import FREE, IN_USE, PATH as REGISTRY, RECORD_SIZE
from corvad_server import wait_until
from ftp_accounts import FTP_GID, STAFF_GID, make_home, password, proc_ids, proc_root


def conf(**options):
    body = "".join('  %s="%s"\n' % kv for kv in options.items())
    return "global {\n" + body + "}\n"


def session(srv, args=("-i",)):
    """A raw control connection to a new session, greeting read, and the
    session's process."""
    port = srv.start_inetd(args=args)
    c = srv.control(port)
    assert c.reply()[-1].startswith("220 ")
    return c, srv.procs[-1]


def login(c, name, pw=None):
    return c.login(name, password(name) if pw is None else pw)


def text_log(srv, waiting_for=""):
    """The text log, once it holds `waiting_for` (the session may still be
    writing after its last reply)."""
    def read():
        try:
            with open(os.path.join(srv.dir, "corvad.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""
    wait_until(lambda: waiting_for in read())
    return read()


# System accounts ---------------------------------------------------------

@pytest.mark.parametrize("name", ["ftpuser", "ftpcaps"])  # hash in passwd / in shadow
def test_ftp_user_comment_logs_in_confined_to_home(server, name):
    home = make_home(name)
    with open(os.path.join(home, "marker"), "w") as f:
        f.write("abc")
    srv = server(config=conf())
    c, proc = session(srv)
    with c:
        assert login(c, name) == ["230 User logged in."]
        assert proc_root(proc.pid) == home
        assert c.command("PWD") == ['257 "/" is the current working directory.']
        assert c.command("SIZE /marker") == ["213 3"]
        assert c.command("SIZE /mnt/home/%s/marker" % name) == [
            "550 Error: No such file or directory."]


def test_comment_ftp_is_refused_after_right_password(server):
    make_home("plainftp")
    make_home("ftpuser")
    srv = server(config=conf(LOGFILE="{dir}/corvad.log"))
    c, _ = session(srv)
    with c:
        # The right password of an account that may not use FTP gets the
        # reply of a wrong one.
        assert login(c, "plainftp", "wrong") == ["530 Login incorrect."]
        assert login(c, "plainftp") == ["530 Login incorrect."]
        # Back in the first state, the session goes on.
        assert c.command("NOOP") == ["503 USER expected."]
        assert login(c, "ftpuser") == ["230 User logged in."]
    log = text_log(srv, "Successfully logged in as user 'ftpuser'.\n")
    assert "Login as user 'plainftp' refused: wrong password.\n" in log
    assert "Login as user 'plainftp' failed. userinfino = 'ftp'.\n" in log
    assert "Login as user 'plainftp' refused: the comment field is not \"ftp user\".\n" in log
    assert "Login as user 'plainftp' failed.\n" in log
    assert "Login as user 'ftpuser' failed. userinfino = 'ftp user'.\n" in log
    assert "Successfully logged in as user 'ftpuser'.\n" in log


def test_wrong_password_gets_only_530(server):
    make_home("ftpuser")
    srv = server(config=conf())
    c, proc = session(srv)
    with c:
        assert login(c, "ftpuser", "wrong") == ["530 Login incorrect."]
        assert login(c, "ftpuser", "FTPPW") == ["530 Login incorrect."]
        # Nothing of the login happened: root and ids are the daemon's.
        assert proc_root(proc.pid) == "/"
        assert proc_ids(proc.pid)["Uid"] == [0, 0, 0, 0]
        assert c.command("PWD") == ["503 USER expected."]
        assert login(c, "ftpuser") == ["230 User logged in."]


@pytest.mark.parametrize("name,pw,reason", [
    ("nosuchuser", "x", "no such account"),
    ("root", "rootpw", "the comment field is not \"ftp user\""),   # root's right password
    ("ftpuser", "ftppw", "in the deny list"),
    ("ftpcaps", "wrong", "wrong password"),
    ("", "x", "no such account"),                                  # the shell check of the empty name
])
def test_every_refusal_of_a_system_account_looks_alike(server, tmp_path, name, pw, reason):
    # Replies that told these apart were a password oracle for root (whose
    # password is half of ADMIN_LOGIN) and told which accounts exist.
    make_home("ftpcaps")
    deny = tmp_path / "ftpusers"
    deny.write_text("ftpuser\n")
    srv = server(config=conf(PATH_FTPUSERS=str(deny), LOGFILE="{dir}/corvad.log"))
    c, proc = session(srv)
    with c:
        assert c.command("USER " + name) == ["331 Password please."]
        start = time.monotonic()
        assert c.command("PASS " + pw) == ["530 Login incorrect."]
        assert time.monotonic() - start >= 1.0
        assert c.command("NOOP") == ["503 USER expected."]
        assert proc_ids(proc.pid)["Uid"] == [0, 0, 0, 0]
    line = "Login as user '%s' refused: %s.\n" % (name, reason)
    assert line in text_log(srv, line)


def test_third_refused_login_ends_the_connection(server):
    make_home("ftpuser")
    srv = server(config=conf())
    c, proc = session(srv)
    with c:
        for _ in range(2):
            assert login(c, "ftpuser", "wrong") == ["530 Login incorrect."]
        assert login(c, "nosuchuser", "x") == ["421 Login incorrect."]
        assert c.closed()
    assert proc.wait(5) == 0


def test_anonymous_without_account_is_only_a_wrong_password(server):
    srv = server(config=conf())
    c, _ = session(srv)
    with c:
        assert c.login("anonymous", "x@y") == ["530 Login incorrect."]
        assert c.command("SYST") == ["215 UNIX Type: L8"]


def test_anonymous_user_yes_accepts_any_password(server):
    make_home("ftpuser")
    srv = server(config=conf(ANONYMOUS_USER="yes"))
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser", "anything at all") == ["230 User logged in."]


def test_deny_list_refuses_without_regard_to_case(server, tmp_path):
    make_home("ftpuser")
    make_home("ftpcaps")
    deny = tmp_path / "ftpusers"
    deny.write_text("# not allowed\nFTPUSER\n")
    srv = server(config=conf(PATH_FTPUSERS=str(deny)))
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser") == ["530 Login incorrect."]
        assert login(c, "ftpcaps") == ["230 User logged in."]


@pytest.mark.parametrize("value,reply", [
    ("yes", ["421 Login incorrect."]),
    ("YES please", ["421 Login incorrect."]),
    ("maintenance", ["421-Server disabled.", "421 Reason: maintenance"]),
])
def test_deny_login_ends_session(server, value, reply):
    make_home("ftpuser")
    srv = server(config=conf(DENY_LOGIN=value, LOGFILE="{dir}/corvad.log"))
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser") == reply
        assert c.closed()
    line = "Login as user 'ftpuser' failed: Server disabled.\n"
    assert line in text_log(srv, line)


@pytest.mark.parametrize("value", ["none", "no", "No thanks"])
def test_deny_login_beginning_with_no_allows(server, value):
    make_home("ftpuser")
    srv = server(config=conf(DENY_LOGIN=value))
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]


def test_rootdir_with_user_name(server):
    make_home("ftpuser")
    root = "/mnt/srv/ftpuser"
    os.makedirs(root)
    srv = server(config=conf(ROOTDIR="/mnt/srv/%u"))
    c, proc = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert proc_root(proc.pid) == root


def test_rootdir_with_home_directory(server):
    home = make_home("ftpuser")
    os.makedirs(home + "/inner")
    srv = server(config=conf(ROOTDIR="%h/inner"))
    c, proc = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert proc_root(proc.pid) == home + "/inner"


def test_rootdir_that_is_missing_ends_session(server):
    make_home("ftpuser")
    srv = server(config=conf(ROOTDIR="/mnt/missing/%u"))
    c, _ = session(srv)
    with c:
        c.send("USER ftpuser")
        assert c.reply() == ["331 Password please."]
        c.send("PASS ftppw")
        assert c.reply() == ["421 Unable to change root directory."]
        assert c.line() == "No such file or directory."
        assert c.closed()


def test_do_chroot_no_with_missing_home(server):
    with open("/mnt/motd", "w") as f:  # readable for the account
        f.write("first line\nsecond line\n")
    srv = server(config=conf(DO_CHROOT="no", MOTD_USER="/mnt/motd"))
    c, proc = session(srv)
    with c:
        c.send("USER nohome")
        assert c.reply() == ["331 Password please."]
        c.send("PASS nohomepw")
        assert c.reply() == [
            "230 Couldn't change cwd to '/nonexistent/nohome': No such file or directory."]
        assert c.reply() == ["230-first line", "230-second line", "230 User logged in."]
        assert c.command("PWD") == ['257 "/" is the current working directory.']
        assert proc_root(proc.pid) == "/"
        assert proc_ids(proc.pid)["Uid"] == [2004] * 4
    # The working-directory reply is a 230 of the negative class.
    log = srv.statuslog()
    assert "%d 3 2 230 Couldn't change cwd to '/nonexistent/nohome': " \
        "No such file or directory." % proc.pid in log
    assert "%d 3 1 230 User logged in." % proc.pid in log


def test_do_chroot_no_works_from_home(server):
    home = make_home("ftpuser")
    srv = server(config=conf(DO_CHROOT="No"))
    c, proc = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert proc_root(proc.pid) == "/"
        assert c.command("PWD") == ['257 "%s" is the current working directory.' % home]


@pytest.mark.parametrize("dataport20,uids", [
    ("", [2001, 2001, 2001, 2001]),
    ("yes", [0, 2001, 0, 2001]),
])
def test_ids_after_login(server, dataport20, uids):
    make_home("ftpuser")
    srv = server(config=conf(DATAPORT20=dataport20))
    c, proc = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        ids = proc_ids(proc.pid)
        assert ids["Uid"] == uids
        assert ids["Gid"] == [FTP_GID] * 4
        assert ids["Groups"] == [STAFF_GID, FTP_GID]


def test_motd_user_with_user_name_inside_root(server):
    home = make_home("ftpuser")
    with open(home + "/welcome-ftpuser", "w") as f:
        f.write("hello ftpuser\n")
    srv = server(config=conf(MOTD_USER="/welcome-%u"))
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230-hello ftpuser", "230 User logged in."]


def test_motd_user_naming_an_endless_device_sends_nothing(server):
    make_home("ftpuser")
    srv = server(config=conf(MOTD_USER="/dev/zero", DO_CHROOT="no"))
    c, _ = session(srv)
    with c:
        assert c.command("USER ftpuser") == ["331 Password please."]
        c.send("PASS " + password("ftpuser"))
        assert c.line() == "230 User logged in."


def test_auto_chdir_and_registry_record(server):
    home = make_home("ftpuser")
    os.makedirs(home + "/start")
    srv = server(config=conf(AUTO_CHDIR="/start"))
    c, proc = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert c.command("PWD") == ['257 "/start" is the current working directory.']
        assert os.path.getsize(srv.path(REGISTRY)) == RECORD_SIZE
        [record] = srv.registry()
        assert (record.in_use, record.pid) == (IN_USE, proc.pid)
        assert record.username.rstrip(b"\0") == b"ftpuser"
        assert c.command("QUIT") == ["221 "]
    assert proc.wait(5) == 0
    assert [r.in_use for r in srv.registry()] == [FREE]


def test_auto_chdir_missing_is_ignored(server):
    make_home("ftpuser")
    srv = server(config=conf(AUTO_CHDIR="/missing"))
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert c.command("PWD") == ['257 "/" is the current working directory.']


def test_status_log_never_holds_the_password(server):
    make_home("ftpuser")
    srv = server(config=conf())
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser", "wrongsecret") == ["530 Login incorrect."]
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert c.command("QUIT") == ["221 "]
    log = "\n".join(srv.statuslog())
    assert "230 User logged in." in log
    assert "ftppw" not in log and "wrongsecret" not in log


def test_already_logged_in(server):
    make_home("ftpuser")
    srv = server(config=conf())
    c, _ = session(srv)
    with c:
        assert login(c, "ftpuser") == ["230 User logged in."]
        assert c.command("PASS ftppw") == ["503 Already logged in."]
        assert c.command("USER ftpuser") == ["503 Username already given."]


# FILE_AUTH users ------------------------------------------------------------

USERS = "guest secret unused /mnt/usb1_1\nanyone * unused /mnt/any\n"


def file_auth_server(server, **options):
    for d in ("/mnt/usb1_1", "/mnt/any"):
        os.makedirs(d, exist_ok=True)
    return server(config=conf(FILE_AUTH="{userfile}", **options), users=USERS)


@pytest.mark.parametrize("do_chroot,run_as,uid,root", [
    ("yes", "", 0, "/mnt/usb1_1"),             # without FILE_AUTH_USER: the daemon's ids
    ("", "", 0, "/mnt/usb1_1"),                # an empty DO_CHROOT does what yes does
    ("yes", "ftpuser", 2001, "/mnt/usb1_1"),
    ("no", "ftpuser", 2001, "/"),
])
def test_file_auth_user_is_confined_to_home_with_its_ids(server, do_chroot, run_as, uid, root):
    # ROOTDIR is for system accounts only.
    srv = file_auth_server(server, DO_CHROOT=do_chroot, ROOTDIR="/mnt/any", FILE_AUTH_USER=run_as)
    with open("/mnt/usb1_1/inside", "w") as f:
        f.write("12345")
    c, proc = session(srv)
    with c:
        assert c.login("guest", "secret") == ["230 User logged in."]
        assert proc_root(proc.pid) == root
        ids = proc_ids(proc.pid)
        assert ids["Uid"] == [uid] * 4
        if run_as:
            assert ids["Gid"] == [FTP_GID] * 4
            assert ids["Groups"] == [STAFF_GID, FTP_GID]
        assert c.command("SIZE %s/inside" % ("" if root != "/" else "/mnt/usb1_1")) == ["213 5"]
        if root == "/":
            # The daemon's ids read /etc/shadow; the account's do not.
            assert c.command("RETR /etc/shadow") == ["553 Error: Permission denied."]


def test_file_auth_user_naming_no_account_ends_the_session(server):
    srv = file_auth_server(server, FILE_AUTH_USER="nosuchaccount", LOGFILE="{dir}/corvad.log")
    c, proc = session(srv)
    with c:
        assert c.login("guest", "secret") == ["421 Unable to change uid."]
        assert c.closed()
    assert proc.wait(5) == 0
    line = "Login as user 'guest' failed: FILE_AUTH_USER 'nosuchaccount' cannot be taken.\n"
    assert line in text_log(srv, line)


def test_file_auth_do_chroot_no(server):
    srv = file_auth_server(server, DO_CHROOT="no")
    c, proc = session(srv)
    with c:
        assert c.login("guest", "secret") == ["230 User logged in."]
        assert proc_root(proc.pid) == "/"
        assert c.command("PWD") == ['257 "/" is the current working directory.']


@pytest.mark.parametrize("name,pw", [("guest", "Secret"), ("guest", ""), ("Guest", "secret"),
                                     ("ftpuser", "ftppw")])
def test_file_auth_refusal(server, name, pw):
    srv = file_auth_server(server)
    c, proc = session(srv)
    with c:
        start = time.monotonic()
        assert c.login(name, pw) == ["421 Authentication incorrect."]
        assert time.monotonic() - start >= 1.0
        assert c.reply() == ["530 Login incorrect."]
        assert proc_root(proc.pid) == "/"
        assert c.login("guest", "secret") == ["230 User logged in."]


def test_third_file_auth_refusal_ends_the_connection(server):
    srv = file_auth_server(server)
    c, proc = session(srv)
    with c:
        for _ in range(2):
            assert c.login("guest", "wrong") == ["421 Authentication incorrect."]
            assert c.reply() == ["530 Login incorrect."]
        assert c.login("guest", "wrong") == ["421 Authentication incorrect."]
        assert c.reply() == ["421 Login incorrect."]
        assert c.closed()
    assert proc.wait(5) == 0


def test_file_auth_star_accepts_any_password(server):
    srv = file_auth_server(server)
    c, proc = session(srv)
    with c:
        assert c.login("anyone", "whatever it is") == ["230 User logged in."]
        assert proc_root(proc.pid) == "/mnt/any"


def test_file_auth_anonymous_login_needs_initial_chroot(server):
    # Without a change of root at the session start, any name would log in
    # with the home "/" and the daemon's ids: the whole file system as root.
    srv = file_auth_server(server, ANONYMOUS_USER="yes", LOGFILE="{dir}/corvad.log")
    c, proc = session(srv)
    with c:
        assert c.login("stranger", "x") == ["421 Authentication incorrect."]
        assert c.reply() == ["530 Login incorrect."]
        assert proc_root(proc.pid) == "/"
        assert c.command("RETR /etc/shadow") == ["503 USER expected."]
        assert c.login("guest", "secret") == ["230 User logged in."]   # listed users still log in
    line = ("Login as user 'stranger' refused: an anonymous login from the user file "
            "needs INITIAL_CHROOT.\n")
    assert line in text_log(srv, line)


def test_file_auth_anonymous_login_inside_initial_chroot(server):
    jail = "/mnt/jail"
    os.makedirs(jail + "/share")
    with open(jail + "/users", "w") as f:
        f.write("guest pw x /share\n")
    with open(jail + "/file", "w") as f:
        f.write("xy")
    srv = server(config=conf(INITIAL_CHROOT=jail, FILE_AUTH="/users", ANONYMOUS_USER="yes"))
    c, proc = session(srv)
    with c:
        assert c.login("stranger", "x") == ["230 User logged in."]
        assert proc_root(proc.pid) == jail
        assert c.command("SIZE /file") == ["213 2"]


def test_file_auth_ignores_rootdir_and_replaces_home_in_motd(server):
    srv = file_auth_server(server, ROOTDIR="/mnt/elsewhere", DO_CHROOT="no",
                           MOTD_USER="%h/motd")
    with open("/mnt/usb1_1/motd", "w") as f:
        f.write("home is guest's\n")
    c, proc = session(srv)
    with c:
        assert c.login("guest", "secret") == ["230-home is guest's", "230 User logged in."]
        assert proc_root(proc.pid) == "/"


def test_file_auth_user_is_checked_before_deny_login(server):
    srv = file_auth_server(server, DENY_LOGIN="yes")
    c, proc = session(srv)
    with c:
        assert c.login("guest", "wrong") == ["421 Authentication incorrect."]
        assert c.reply() == ["530 Login incorrect."]
        assert c.login("guest", "secret") == ["421 Login incorrect."]
        assert c.closed()
    assert proc.wait(5) == 0


def test_file_auth_missing_home_ends_session(server):
    srv = server(config=conf(FILE_AUTH="{userfile}"), users="lost pw x /mnt/gone\n")
    c, _ = session(srv)
    with c:
        c.send("USER lost")
        assert c.reply() == ["331 Password please."]
        c.send("PASS pw")
        assert c.raw_line() == b"421 Unable to change root directory.\r\n"
        assert c.raw_line() == b"\r\n"
        assert c.closed()


# INITIAL_CHROOT ---------------------------------------------------------------

def test_initial_chroot_before_login(server):
    jail = "/mnt/jail"
    os.makedirs(jail + "/home/guest")
    with open(jail + "/users", "w") as f:
        f.write("guest pw x /home/guest\n")
    with open(jail + "/home/guest/file", "w") as f:
        f.write("xy")
    srv = server(config=conf(INITIAL_CHROOT=jail, FILE_AUTH="/users"))
    c, proc = session(srv)
    with c:
        assert proc_root(proc.pid) == jail
        assert c.login("guest", "pw") == ["230 User logged in."]
        assert proc_root(proc.pid) == jail + "/home/guest"
        assert c.command("SIZE /file") == ["213 2"]


def test_initial_chroot_failure_ends_with_status_1(server):
    srv = server(config=conf(INITIAL_CHROOT="/mnt/no-such-jail"))
    port = srv.start_inetd()
    with srv.control(port) as c:
        assert c.reply() == ["421 Initial chroot failed."]
        assert c.line() == "."
        assert c.closed()
    assert wait_until(lambda: srv.procs and srv.procs[-1].poll() is not None)
    assert srv.procs[-1].returncode == 1


def test_shell_check_passes_every_named_account(server):
    # noshell's shell is not a valid login shell; only the empty name is checked.
    make_home("noshell")
    srv = server(config=conf())
    c, _ = session(srv)
    with c:
        assert login(c, "noshell") == ["230 User logged in."]


@pytest.mark.parametrize("etcshells,reply", [
    ("", ["530 Login incorrect."]),                            # no account, no valid shell
    ("no", ["530 Login incorrect."]),                          # check off: wrong password
])
def test_empty_user_name_and_shell_check(server, etcshells, reply):
    srv = server(config=conf(AUTH_ETCSHELLS=etcshells))
    c, _ = session(srv)
    with c:
        assert c.command("USER") == ["331 Password please."]
        c.send("PASS x")
        assert [c.reply()[0] for _ in reply] == reply
        assert c.command("SYST") == ["215 UNIX Type: L8"]
