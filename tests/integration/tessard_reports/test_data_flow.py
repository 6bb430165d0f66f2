"""Data-flow reports against the simulated card: the four lines of /var/at/datastatics for edge values, and the reset."""
import os

import pytest

from conftest import query
from tessard_harness import wait_for

RESET = "CurrentUpstreamRate=0Bps\nCurrentDownstreamRate=0Bps\nUpLoadData=0B\nDownLoadData=0B\n"


def report(up="00000000", down="00000000", sent="0" * 16, recv="0" * 16):
    return "^DSFLOWRPT:0000001E,%s,%s,%s,%s,0001F400,0003E800" % (up, down, sent, recv)


def stats(up, down, sent, recv):
    return "CurrentUpstreamRate=%s\nCurrentDownstreamRate=%s\nUpLoadData=%s\nDownLoadData=%s\n" % (
        up, down, sent, recv)


CASES = [
    ("rates 3FF 400", report("000003FF", "00000400"), stats("1023bps", "1.0Kbps", "0B", "0B")),
    ("rate 100000", report("00100000", "000FFFFF"), stats("1.0Mbps", "1024.0Kbps", "0B", "0B")),
    ("volume 200", report(sent="%016X" % 0x200, recv="%016X" % 0x3FF),
     stats("0bps", "0bps", "512B", "1023B")),
    ("volume 40000000", report(sent="%016X" % 0x40000000, recv="%016X" % 0x100000),
     stats("0bps", "0bps", "1.0GB", "1.0MB")),
    ("volume 100000000", report(sent="%016X" % 0x100000000, recv="%016X" % 0x400),
     stats("0bps", "0bps", "4.0GB", "1.0KB")),
    ("a G in a field", report("0000G400", "00000400", "000000000000G200", "%016X" % 0x200),
     stats("0bps", "1.0Kbps", "0B", "512B")),
    ("lower case", report("000003ff", "000fffff", "00000000000abcde", "00000001d00000fe"),
     stats("1023bps", "1024.0Kbps", "687.2KB", "7.2GB")),
    ("short line", "^DSFLOWRPT:0000001E,00000400,00100000,00000000000002",
     stats("1.0Kbps", "1.0Mbps", "0B", "0B")),
    ("bare prefix", "^DSFLOWRPT:", stats("0bps", "0bps", "0B", "0B")),
]


@pytest.mark.parametrize("name,line,text", CASES, ids=[c[0] for c in CASES])
def test_report_values_in_the_file(up, name, line, text):
    rig = up
    # Start from a content that no case has, so the wait sees this report.
    rig.card("inject " + report("00000001"))
    rig.wait_text("/var/at/datastatics", stats("1bps", "0bps", "0B", "0B"))
    rig.card("inject " + line)
    rig.wait_text("/var/at/datastatics", text)
    assert query(rig, 8).text == line
    assert not os.path.exists(rig.path("/var/at/datastatics.tmp"))


def test_reset_content_at_start_and_after_the_card_went_away(tessard_rig):
    rig = tessard_rig
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/at/datastatics", RESET)
    rig.wait_text("/var/umts_state.txt", "1\n", timeout=20)
    rig.card("flow on 0.2 1536 3145728")
    wait_for(lambda: (rig.read("/var/at/datastatics") or "").startswith(
        "CurrentUpstreamRate=1.5Kbps\nCurrentDownstreamRate=3.0Mbps\n"), 10, "a running report")
    rig.card("flow off")
    rig.card("unplug")
    rig.wait_text("/var/at/datastatics", RESET)


def test_readers_never_see_a_partial_file(up):
    rig = up
    rig.card("flow on 0.01 1536 3145728")
    try:
        seen = set()
        path = rig.path("/var/at/datastatics")
        for _ in range(3000):
            try:
                with open(path) as f:
                    seen.add(f.read().count("\n"))
            except FileNotFoundError:
                seen.add(-1)
    finally:
        rig.card("flow off")
    assert seen == {4}
