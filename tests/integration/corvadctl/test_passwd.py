"""corvadctl passwd writes FILE_AUTH users with hashed passwords; corvad logs
them in with ftplib, beside users with plain passwords."""
import ftplib
import os
import pty
import select
import stat
import time

import pytest

from conftest import CORVADCTL, ctl, password_file
from corvad_server import DEADLINE


def passwd(path, user, home, typed=("s3cret!", "s3cret!")):
    """Runs corvadctl passwd on a pseudo-terminal, types the passwords when
    asked; returns (exit status, everything the terminal showed)."""
    return on_terminal(["passwd", str(path), user, home], typed)


def on_terminal(args, typed, at_prompt=None):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(CORVADCTL, [CORVADCTL] + args)
    out = b""
    prompts = [b"New password: ", b"Retype new password: "]
    answers = list(typed)
    end = time.monotonic() + 30
    while time.monotonic() < end:
        if prompts and out.endswith(prompts[0]) and answers:
            if at_prompt and len(prompts) == 2:
                at_prompt()
            os.write(fd, answers.pop(0).encode() + b"\n")
            prompts.pop(0)
        if not select.select([fd], [], [], 0.2)[0]:
            continue
        try:
            data = os.read(fd, 1024)
        except OSError:
            break
        if not data:
            break
        out += data
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out.decode("latin-1")


def login(port, user, password):
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=DEADLINE)
    try:
        return f.login(user, password)
    finally:
        f.close()


def test_passwd_then_login_beside_plain_users(servers, tmp_path):
    users = tmp_path / "users"
    users.write_text("plain plainpw x %s\nother otherpw x /mnt/other\n" % tmp_path)
    os.chmod(users, 0o640)
    status, shown = passwd(users, "family", str(tmp_path))
    assert status == 0, shown
    assert "added family" in shown
    assert "s3cret!" not in shown  # no echo
    lines = users.read_text().splitlines()
    assert lines[:2] == ["plain plainpw x %s" % tmp_path, "other otherpw x /mnt/other"]
    name, token, unused, home = lines[2].split(" ")
    assert (name, unused, home) == ("family", "x", str(tmp_path))
    assert token.startswith("$6$") and "s3cret!" not in token
    assert stat.S_IMODE(os.stat(users).st_mode) == 0o640

    srv = servers(config='global {\n  FILE_AUTH="%s"\n  DO_CHROOT="no"\n}\n' % users)
    port = srv.start_listen()
    assert login(port, "family", "s3cret!").startswith("230")
    assert login(port, "plain", "plainpw").startswith("230")
    for user, password in (("family", "wrong"), ("family", token), ("plain", "s3cret!")):
        with pytest.raises(ftplib.error_temp, match="421 Authentication incorrect"):
            login(port, user, password)

    # A second passwd replaces the line in place; the other lines stay.
    status, shown = passwd(users, "family", "/mnt/new", typed=("n3w", "n3w"))
    assert status == 0 and "replaced family" in shown
    lines = users.read_text().splitlines()
    assert len(lines) == 3 and lines[2].startswith("family $6$") and lines[2].endswith(" x /mnt/new")
    assert lines[2].split(" ")[1] != token  # a new salt
    assert stat.S_IMODE(os.stat(users).st_mode) == 0o640
    with pytest.raises(ftplib.error_temp):
        login(port, "family", "s3cret!")
    # The home changed too; DO_CHROOT "no" logs in without entering it.
    assert login(port, "family", "n3w").startswith("230")


def test_a_change_made_while_the_password_is_typed_is_kept(tmp_path):
    users = tmp_path / "users"
    users.write_text("first pw1 x /mnt/first\n")

    def another_writer():
        # As an editor would: a new copy renamed into place.
        (tmp_path / "copy").write_text("first pw1 x /mnt/first\nsecond pw2 x /mnt/second\n")
        os.rename(tmp_path / "copy", users)

    status, shown = on_terminal(["passwd", str(users), "third", "/mnt/third"], ("pw3", "pw3"), another_writer)
    assert status == 0, shown
    lines = users.read_text().splitlines()
    assert lines[:2] == ["first pw1 x /mnt/first", "second pw2 x /mnt/second"]
    assert lines[2].startswith("third $6$") and len(lines) == 3


def test_a_new_user_file_is_private(tmp_path):
    users = tmp_path / "new-users"
    status, shown = passwd(users, "guest", "/mnt/usb1_1")
    assert status == 0, shown
    assert stat.S_IMODE(os.stat(users).st_mode) == 0o600
    assert users.read_text().startswith("guest $6$")


@pytest.mark.parametrize("content,user,home,typed,message", [
    ("", "guest", "/mnt", ("a", "b"), "the passwords differ; nothing changed"),
    ("", "guest", "/mnt", ("", ""), "the password is empty; nothing changed"),
    ("", "gu est", "/mnt", None, "the user name holds a blank"),
    ("", "guest", "mnt", None, "the home directory must be an absolute path"),
    ("", "guest", "/mnt/my stick", None, "the home directory holds a blank"),
    ("a b c\n", "guest", "/mnt", None, "the file holds 3 words, not groups of four"),
    ("guest pw x /mnt other pw x /mnt\n", "guest", "/mnt", None,
     "the entry of guest does not stand alone on line 1"),
])
def test_passwd_refuses_and_changes_nothing(tmp_path, content, user, home, typed, message):
    users = tmp_path / "users"
    users.write_text(content)
    if typed is None:
        r = ctl("passwd", users, user, home)
        status, shown = r.returncode, r.stderr
    else:
        status, shown = passwd(users, user, home, typed)
    assert status == 1
    assert message in shown
    assert users.read_text() == content
    assert sorted(os.listdir(tmp_path)) == ["users"]  # no temporary file left


def test_without_a_terminal_passwd_and_hash_say_so_and_change_nothing(tmp_path):
    # They take the password only from the terminal: no -a file to point to.
    users = tmp_path / "users"
    users.write_text("guest pw x /mnt\n")
    for args in (["passwd", users, "guest", "/mnt"], ["-a", users, "passwd", users, "guest", "/mnt"],
                 ["hash"]):
        r = ctl(*args)
        assert (r.returncode, r.stdout, r.stderr) == (
            1, "", "corvadctl: no terminal to ask for the password\n"), args
    assert users.read_text() == "guest pw x /mnt\n"
    assert sorted(os.listdir(tmp_path)) == ["users"]


def test_passwd_usage():
    r = ctl("passwd", "/tmp/users", "guest")
    assert r.returncode == 2
    assert "passwd takes 3 arguments: FILE USER HOME" in r.stderr


def test_hash_gives_an_admin_pass_the_console_takes(servers, tmp_path):
    # What ADMIN_LOGIN cannot carry is refused at once.
    status, shown = on_terminal(["hash"], ("adm1n pw", "adm1n pw"))
    assert status == 1 and "the password holds a blank" in shown
    status, shown = on_terminal(["hash"], ("adm1n", "adm1n"))
    assert status == 0, shown
    hashed = shown.strip().splitlines()[-1]
    assert hashed.startswith("$6$") and "adm1n" not in shown.replace(hashed, "")
    srv = servers(config='global {\n  ADMIN_PASS="%s"\n}\n' % hashed)
    port = srv.start_listen()
    r = ctl("-p", port, "-a", password_file(tmp_path, admin="adm1n"), "who")
    assert r.returncode == 0, r.stderr
