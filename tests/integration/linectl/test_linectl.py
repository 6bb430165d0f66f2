"""linectl as the gateway runs it: the real binary against a temporary root tree."""
import os
import shutil
import subprocess

import pytest

from conftest import DELT_RESULT, RESULT, Gateway

ANSWER = "Firmware: 1.0\n"
DELT_ANSWER = "snr: 42\n"


@pytest.mark.parametrize("args", [[], ["help"]])
def test_usage_on_standard_error(gw, args):
    r = gw.run(*args)
    assert (r.status, r.out, r.lines) == (0, "", [])
    usage = r.err.split("\n")
    assert len(usage) == 16 and usage[-1] == "", r.err
    assert usage[0] == "Usage: linectl begin" and usage[14] == "       linectl help"


@pytest.mark.parametrize("args", [["foo"], [""], ["--up"], ["Version"]])
def test_unknown_sub_command(gw, args):
    r = gw.run(*args)
    assert (r.status, r.out, r.err, r.lines) == (102, "", "linectl: invalid command parameters.\n", [])


# args, kernel lines, wan arguments, output
GOOD = [
    (["info", "--show", "version"], ["linectl info --show", "linectl version"], [], ANSWER * 2),
    (["begin", "--up", "--bitswap", "off"], ["linectl begin --up", "linectl begin --bitswap off"],
     [], ""),
    (["begin", "--modulation", "ad"], [], ["ghs set std manual 1 0 0 0 0"], ""),
    (["begin", "--modulation", "ae"], ["linectl begin --modulation a e"], [], ""),
    (["begin", "--modulation", "p2mt", "--sra", "on"], ["linectl begin --sra on"],
     ["ghs set std manual 0 1 0 1 1"], ""),
    (["begin"], [], [], ""),
    (["end"], ["linectl end"], [], ""),
    (["connect", "--down"], ["linectl connect --down"], [], ""),
    (["configure", "--modulation", "x"], [], [], ""),
    (["fwversion", "driverversion", "uptime", "delay"],
     ["linectl fwversion", "linectl driverversion", "linectl uptime", "linectl delay"], [],
     ANSWER * 4),
    (["delt", "--start"], ["linectl delt --start"], [], ""),
    (["delt", "--status"], ["linectl delt --status"], [], DELT_ANSWER),
]


@pytest.mark.parametrize("args,lines,wan,out", GOOD, ids=[" ".join(g[0]) for g in GOOD])
def test_lines_commands_and_answers(gw, args, lines, wan, out):
    r = gw.run(*args)
    assert (r.status, r.lines, r.wan, r.out, r.err) == (0, lines, wan, out, "")


REFUSED = [
    (["begin", "--modulation", "x"], 104, ""),
    (["begin", "--modulation", "dx"], 104, ""),
    (["begin", "--sra", "maybe"], 104, ""),
    (["delt", "--show", "snr"], 104, ""),
    (["info", "--total"], 104, ""),
    (["info", "--show", "extra"], 104, ""),
    (["connect"], 104, ""),
    (["connect", "now"], 105, "Too many options\n"),
    (["begin"] + ["--up"] * 25, 105, "Too many options.\n"),
    (["configure", "--sra"] + ["on"] * 25, 103, "Invalid option\n"),
]


@pytest.mark.parametrize("args,status,out", REFUSED, ids=[" ".join(r[0][:4]) for r in REFUSED])
def test_refusals_write_nothing(gw, args, status, out):
    r = gw.run(*args)
    assert (r.status, r.out, r.lines, r.wan) == (status, out, [], [])


def test_work_done_before_a_refusal_stays_done(gw):
    r = gw.run("version", "begin", "--up", "--up")
    assert r.status == 104
    assert r.lines == ["linectl version", "linectl begin --up"]
    assert r.out == ANSWER


def test_missing_driver(gw):
    gw.remove_driver()
    r = gw.run("version")
    assert (r.status, r.out) == (1, "open /proc/tc3162/tcci_cmd fail\n")
    assert not os.path.exists(gw.file("proc/tc3162/tcci_cmd"))
    r = gw.run("delt", "--start")
    assert (r.status, r.out) == (1, "open /proc/tc3162/tcci_cmd fail\nstart adsl delt fail.\n")
    # Setting the modulation does not go through the command file.
    r = gw.run("begin", "--modulation", "d")
    assert (r.status, r.wan) == (0, ["ghs set std manual 1 0 0 0 0"])


def test_delt_answer_is_shown_once(gw):
    r = gw.run("delt", "--show", "version")
    assert r.status == 0
    assert r.lines == ["linectl delt --show", "linectl version"]
    # The diagnostics answer is printed and deleted; the rest of the run
    # keeps reading the diagnostics file, which is then gone.
    assert r.out == DELT_ANSWER
    assert not os.path.exists(gw.file(DELT_RESULT))
    assert os.path.exists(gw.file(RESULT))


def test_missing_answer_is_not_an_error(gw):
    os.unlink(gw.file(RESULT))
    r = gw.run("version")
    assert (r.status, r.out, r.lines) == (0, "", ["linectl version"])
    assert "linectl_result.txt" in r.err


def test_missing_wan_command_is_not_an_error(gw):
    gw.env["PATH"] = "/usr/bin:/bin"
    r = gw.run("begin", "--modulation", "l")
    assert (r.status, r.lines, r.wan) == (0, [], [])


def test_own_messages_follow_the_answers_in_order(gw):
    r = gw.run("version", "info", "--stats", "connect", "now")
    assert r.status == 105
    assert r.out == ANSWER + ANSWER + "Too many options\n"


@pytest.mark.parametrize("name", ["it's here", "a;touch pwned;b $(touch pwned2)"])
def test_root_with_shell_characters_names_only_the_file(tmp_path, name):
    g = Gateway(tmp_path / name)
    g.start_driver()
    try:
        g.write(RESULT, ANSWER)
        r = g.run("version")
        assert (r.status, r.out, r.lines) == (0, ANSWER, ["linectl version"])
        # The shell runs in the root: a command smuggled in would leave its files there.
        assert not {"pwned", "pwned2"} & set(os.listdir(g.root))
    finally:
        g.driver.stop()


def test_help_proc_is_exported_with_c_linkage():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    prog = os.path.join(os.environ["GW_BIN_DIR"], "linectl")
    symbols = subprocess.run([nm, prog], capture_output=True, text=True, timeout=20).stdout
    assert any(line.split()[1:] == ["T", "VGP_LINECTL_HelpProc"] for line in symbols.splitlines())


def test_links_no_password_hash_library():
    readelf = shutil.which("readelf")
    if readelf is None:
        pytest.skip("readelf is not installed")
    prog = os.path.join(os.environ["GW_BIN_DIR"], "linectl")
    dynamic = subprocess.run([readelf, "-d", prog], capture_output=True, text=True,
                             timeout=20).stdout
    assert "libcrypt" not in dynamic
