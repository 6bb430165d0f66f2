"""corvadctl check and show on configuration files, as an administrator uses
them on the gateway (the sandbox's accounts: ftpuser in group ftpusers and a
member of staff)."""
import os
import re

import pytest

from conftest import ctl

BROKEN = [
    # (file text, expected findings after "FILE:")
    ('global {\n  PORT="21"\n  DENY_LOGIN="yes"\n}\nuser ftpuser {\n  UMASK="002"\n}\n', []),
    ('global {\n  XFER_BUFSZ="4096"\n}\n', ["2: XFER_BUFSZ: unknown option; did you mean XFER_BUFSIZE?"]),
    ('global {\n  FROBNICATE="1"\n}\n', ["2: FROBNICATE: unknown option"]),
    ('global {\n  CONTROL_TIMEOUT="abc"\n  UMASK="0o22"\n  ANONYMOUS_USER="true"\n}\n',
     ["2: CONTROL_TIMEOUT 'abc' is not a number: corvad uses 300",
      "3: UMASK '0o22' is not an octal mask from 000 to 777: corvad uses 000",
      "4: ANONYMOUS_USER 'true' is neither yes nor no: corvad takes it as no"]),
    ('global {\n}\nUser guest {\n  DENY_LOGIN="no"\n}\n',
     ["3: section keywords are lower case ('user', 'group'), so the section is not recognised",
      "4: inside the unrecognised section of line 3", "5: inside the unrecognised section of line 3"]),
    ('global {\n  DENY_LOGIN = "yes"\n}\n',
     ["2: a blank in the option name 'DENY_LOGIN ': no option matches it"]),
    ('global {\n  PORT="21"\n', ["1: the section is not closed: its '}' is missing at the end of the file"]),
    ('global {\n  PORT="21"\n}\n}\n', ["4: '}' closes no section"]),
    ('global {\n  PORT="21"\n  user x {\n}\n',
     ["3: a section cannot open inside another one (its '}' is missing)"]),
]


@pytest.mark.parametrize("text,findings", BROKEN)
def test_check_reports_each_finding_with_its_line(tmp_path, text, findings):
    path = tmp_path / "corvad.conf"
    path.write_text(text)
    r = ctl("check", "-c", path)
    assert r.stderr == ""
    if findings:
        assert r.returncode == 1
        assert r.stdout.splitlines() == ["%s:%s" % (path, f) for f in findings]
    else:
        assert (r.returncode, r.stdout) == (0, "%s: no findings\n" % path)


def test_check_of_the_shipped_example_is_clean():
    example = os.path.join(os.environ["GW_SOURCE_DIR"], "examples", "corvad", "corvad.conf")
    r = ctl("check", "-c", example)
    assert (r.returncode, r.stdout) == (0, "%s: no findings\n" % example)


def test_check_of_a_missing_file(tmp_path):
    r = ctl("check", "-c", tmp_path / "none.conf")
    assert (r.returncode, r.stdout) == (1, "%s: cannot be read: No such file or directory\n" % (tmp_path / "none.conf"))


def test_check_reads_the_default_path_under_the_root_prefix(tmp_path):
    (tmp_path / "var").mkdir()
    (tmp_path / "var" / "corvad.conf").write_text('global {\n  PROT="21"\n}\n')
    r = ctl("check", env=dict(os.environ, GATEWAY_ROOT=str(tmp_path)))
    assert r.returncode == 1
    assert r.stdout == "%s/var/corvad.conf:2: PROT: unknown option; did you mean PORT?\n" % tmp_path


def test_check_shows_control_bytes_of_the_file_as_question_marks(tmp_path):
    path = tmp_path / "corvad.conf"
    path.write_bytes(b'global {\n  X\x1b[2J="1"\n}\n')
    r = ctl("check", "-c", path)
    assert r.stdout == "%s:2: X?[2J: unknown option\n" % path


LAYERED = """global {
  UMASK="022"
  CONTROL_TIMEOUT="120"
  XFER_DELAY="5"
  directory "/pub" {
    UMASK="002"
    ALLOWCOMMAND_DELE="no"
  }
}
user ftpuser {
  CONTROL_TIMEOUT="600"
  directory "/pub/incoming" {
    UMASK="000"
  }
}
group @staff {
  XFER_DELAY="50"
}
group @ftpusers {
  XFER_DELAY="70"
  QUIT_MSG="ftpusers say bye"
}
"""


def show(tmp_path, *args):
    path = tmp_path / "corvad.conf"
    path.write_text(LAYERED)
    r = ctl("show", "-c", path, *args)
    assert r.returncode == 0, r.stderr
    rows = {}
    for line in r.stdout.splitlines():
        if line.startswith("#") or line.startswith("OPTION "):
            continue
        m = re.match(r"(\S+) +(\(.*?\)|\".*?\") +(.*)$", line)
        assert m, line
        rows[m.group(1)] = (m.group(2), m.group(3))
    return r.stdout, rows


@pytest.mark.parametrize("args,expected", [
    # Nobody logged in: the global section alone, its directory sub-sections by the directory.
    ([], {"UMASK": ('"022"', "global, line 2"), "CONTROL_TIMEOUT": ('"120"', "global, line 3"),
          "XFER_DELAY": ('"5"', "global, line 4"), "QUIT_MSG": ('("")', "default")}),
    (["--dir", "/pub/x"], {"UMASK": ('"002"', 'directory "/pub" of global, line 6'),
                           "ALLOWCOMMAND_DELE": ('"no"', 'directory "/pub" of global, line 7')}),
    # The user's section first, then the first of the user's groups in file
    # order (staff lists ftpuser as a member), then the global section.
    (["--user", "ftpuser"], {"CONTROL_TIMEOUT": ('"600"', "user ftpuser, line 11"),
                             "XFER_DELAY": ('"50"', "group @staff, line 17"),
                             "QUIT_MSG": ('"ftpusers say bye"', "group @ftpusers, line 21"),
                             "UMASK": ('"022"', "global, line 2")}),
    (["--user", "ftpuser", "--dir", "/pub/incoming/today"],
     {"UMASK": ('"000"', 'directory "/pub/incoming" of user ftpuser, line 13')}),
    # /pubx is not below /pub.
    (["--user", "ftpuser", "--dir", "/pubx"], {"UMASK": ('"022"', "global, line 2")}),
    # A group given instead of the account's own: only @ftpusers by id.
    (["--group", "ftpusers"], {"XFER_DELAY": ('"70"', "group @ftpusers, line 20"),
                               "CONTROL_TIMEOUT": ('"120"', "global, line 3")}),
])
def test_show_names_the_section_and_line_of_each_value(tmp_path, args, expected):
    _, rows = show(tmp_path, *args)
    for name, value in expected.items():
        assert rows[name] == value, name
    if "--dir" not in args:
        assert "ALLOWCOMMAND_DELE" not in rows


def test_show_lists_every_option_once(tmp_path):
    _, rows = show(tmp_path)
    for name in ("ADMIN_PASS", "PORT", "XFERBUFSIZE", "XFER_BUFSIZE", "FILE_AUTH", "SYNC_UPLOADS"):
        assert name in rows
    assert rows["PORT"] == ("(the -p port, else 21)", "default")


def test_show_for_a_name_without_account_uses_the_global_section(tmp_path):
    out, rows = show(tmp_path, "--user", "guest")
    assert out.startswith("# guest has no system account: only the global section applies")
    assert rows["CONTROL_TIMEOUT"] == ('"120"', "global, line 3")


def test_show_tells_a_value_corvad_reads_otherwise(tmp_path):
    path = tmp_path / "corvad.conf"
    path.write_text('global {\n  CONTROL_TIMEOUT="5m"\n}\n')
    r = ctl("show", "-c", path)
    line = [l for l in r.stdout.splitlines() if l.startswith("CONTROL_TIMEOUT")][0]
    assert line.endswith("global, line 2 ('5m' is not a number: corvad uses 5)")


@pytest.mark.parametrize("args,status,message", [
    (["show", "-c", "/nonexistent.conf"], 1, "cannot be read: No such file or directory"),
    (["show", "-c", "{conf}", "--group", "nosuchgroup"], 1, "corvadctl: no group nosuchgroup"),
    (["show", "--dir", "pub"], 2, "--dir takes a path from '/'"),
    (["show", "--colour"], 2, "unrecognized option"),
    (["check", "--user", "x"], 2, "unrecognized option"),
    (["check", "extra"], 2, "check takes no argument 'extra'"),
])
def test_show_and_check_errors(tmp_path, args, status, message):
    conf = tmp_path / "corvad.conf"
    conf.write_text(LAYERED)
    r = ctl(*[a.replace("{conf}", str(conf)) for a in args])
    assert r.returncode == status
    assert message in r.stderr
