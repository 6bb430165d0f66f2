"""Navigation and file management through real clients: Python's ftplib,
lftp and curl, as a system account and as a FILE_AUTH user."""
import ftplib
import os
import subprocess

import pytest

from ftp_accounts import make_home


def conf(**options):
    body = "".join('  %s="%s"\n' % kv for kv in options.items())
    return "global {\n" + body + "}\n"


def populate(home, uid=2001, gid=2000):
    os.makedirs(home + "/d", exist_ok=True)
    with open(home + "/d/b", "w") as f:
        f.write("bb")
    with open(home + "/a", "w") as f:
        f.write("aaa")
    for p in ("/d", "/d/b", "/a"):
        os.chown(home + p, uid, gid)


def lftp(port, login, commands):
    script = "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 5; " + \
        "; ".join(commands) + "; quit"
    return subprocess.run(["lftp", "-u", login, "-e", script, "ftp://127.0.0.1:%d" % port],
                          capture_output=True, text=True, timeout=60)


def test_ftplib_session(server):
    home = make_home("ftpuser")
    populate(home)
    os.utime(home + "/a", (0, 1700000000))  # 2023-11-14 22:13:20 UTC
    srv = server(config=conf())
    port = srv.start_inetd()
    ftp = srv.ftp(port)
    try:
        assert ftp.login("ftpuser", "ftppw").startswith("230")
        assert ftp.pwd() == "/"
        assert ftp.mkd("docs") == "docs"
        ftp.cwd("docs")
        assert ftp.pwd() == "/docs"
        ftp.cwd("..")
        assert ftp.rename("a", "docs/a2").startswith("250")
        assert ftp.size("docs/a2") == 3
        assert ftp.sendcmd("MDTM docs/a2") == "213 20231114221320"
        with pytest.raises(ftplib.error_perm, match="^550 Error: No such file or directory"):
            ftp.cwd("missing")
        with pytest.raises(ftplib.error_perm, match="^550 Error: file exists"):
            ftp.rename("d/b", "docs/a2")
        ftp.delete("docs/a2")
        ftp.rmd("docs")
        assert ftp.quit().startswith("221")
    finally:
        ftp.close()
    assert sorted(os.listdir(home)) == ["d"]


@pytest.mark.parametrize("mode", ["inetd", "listen"])
def test_lftp_system_account(server, mode):
    home = make_home("ftpuser")
    populate(home)
    srv = server(config=conf())
    port = srv.start_inetd() if mode == "inetd" else srv.start_listen()
    r = lftp(port, "ftpuser,ftppw",
             ["cd d", "mkdir x", "mkdir y", "rmdir x", "mv b c", "rm c", "cd /", "mv a d/y/a",
              "quote PWD"])
    assert r.returncode == 0, r.stderr
    assert '257 "/" is the current working directory.' in r.stdout
    assert os.listdir(home + "/d") == ["y"]
    assert os.listdir(home + "/d/y") == ["a"]


def test_lftp_file_auth_user(server):
    os.makedirs("/mnt/usb1_1")
    populate("/mnt/usb1_1", 0, 0)
    srv = server(config=conf(FILE_AUTH="{userfile}"), users="guest secret x /mnt/usb1_1\n")
    port = srv.start_inetd(args=("-i", "-k"))
    r = lftp(port, "guest,secret", ["cd d", "mkdir new", "mv b new/b", "cd new", "rm b",
                                    "cd ..", "rmdir new", "quote PWD"])
    assert r.returncode == 0, r.stderr
    assert '257 "/d" is the current working directory.' in r.stdout
    assert os.listdir("/mnt/usb1_1/d") == []


def test_lftp_wrong_password_fails(server):
    make_home("ftpuser")
    srv = server(config=conf())
    port = srv.start_inetd()
    r = lftp(port, "ftpuser,nope", ["cd /"])
    assert r.returncode != 0
    assert "530" in r.stderr or "Login incorrect" in r.stderr, r.stderr


def curl(port, login, path, *quotes):
    args = ["curl", "-sS", "--max-time", "10", "-u", login]
    for q in quotes:
        args += ["-Q", q]
    return subprocess.run(args + ["ftp://127.0.0.1:%d%s" % (port, path)],
                          capture_output=True, text=True, timeout=30)


@pytest.mark.parametrize("account", ["system", "file_auth"])
def test_curl_session(server, account):
    if account == "system":
        home, login = make_home("ftpuser"), "ftpuser:ftppw"
        populate(home)
        srv = server(config=conf())
    else:
        home, login = "/mnt/usb1_1", "guest:secret"
        os.makedirs(home)
        populate(home, 0, 0)
        srv = server(config=conf(FILE_AUTH="{userfile}"), users="guest secret x %s\n" % home)
    port = srv.start_inetd()
    # Quoted commands run in "/" before the listing; those with '-' after it,
    # in the directory of the URL.
    r = curl(port, login, "/d/", "MKD d/new", "RNFR a", "RNTO d/a2",
             "-DELE b", "-RNFR a2", "-RNTO new/a3")
    assert r.returncode == 0, r.stderr
    assert [line.split()[-1] for line in r.stdout.splitlines()] == ["a2", "b", "new"]
    assert os.listdir(home + "/d/new") == ["a3"]
    r = curl(port, login, "/", "DELE d/new/a3", "RMD d/new")
    assert r.returncode == 0, r.stderr
    assert [line.split()[-1] for line in r.stdout.splitlines()] == ["d"]
    assert os.listdir(home + "/d") == []
