"""tessctl against the running daemon and against none: requests, queries, events, status, usage."""
import os
import signal
import subprocess

import pytest

import tessard_harness
from tessard_harness import wait_for


@pytest.fixture(autouse=True)
def need_tessctl():
    if not os.access(os.path.join(tessard_harness.bin_dir(), "tessctl"), os.X_OK):
        pytest.skip("no tessctl in %s" % tessard_harness.bin_dir())


def tessctl(rig, *args, timeout=30):
    proc = subprocess.run([os.path.join(tessard_harness.bin_dir(), "tessctl")] + list(args),
                          env=rig.env, capture_output=True, text=True, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def test_at_prints_the_status_by_name_and_the_text(up):
    assert tessctl(up, "at", "AT+CSQ", "+CSQ") == (0, "status 2 (OK)\n+CSQ: 20,99\n", "")
    up.card("rule AT+CPIN? = +CME ERROR: 10")
    assert tessctl(up, "at", "AT+CPIN?", "+CPIN")[:2] == (1, "status 5 (ERROR)\n+CME ERROR: 10\n")


def test_query_decodes_the_kinds(up):
    rig = up
    rig.card("inject ^RSSI:31")
    wait_for(lambda: tessctl(rig, "query", "2")[1] == "signal level: 5 of 5\n", 10, "the level")
    rig.card("inject ^SRVST:2")
    wait_for(lambda: tessctl(rig, "query", "5")[1] == "service state report: ^SRVST:2\n", 10,
             "the service report")
    assert tessctl(rig, "query", "0") == (0, "new short messages: none\n", "")
    assert tessctl(rig, "query", "15") == (1, "no such report kind (status 1)\n", "")


def test_events_prints_a_call_until_interrupted(up):
    rig = up
    proc = subprocess.Popen([os.path.join(tessard_harness.bin_dir(), "tessctl"), "events"],
                            env=rig.env, stdout=subprocess.PIPE, text=True)
    try:
        rig.card("call in 13800138000")
        rig.card("inject ^CEND:1,25,104,16")
        lines = []
        while len(lines) < 3:
            line = proc.stdout.readline()
            assert line, "tessctl events ended early"
            if not line.startswith("service "):   # the status poll's events
                lines.append(line)
        assert lines == ["ring\n", "clip number=13800138000 call_type=129 cli_validity=0\n",
                         "cend call_id=1 end_status=104 duration=25 cc_cause=16\n"]
    finally:
        proc.send_signal(signal.SIGINT)
        assert proc.wait(10) == 0


def test_status_shows_the_card_and_its_data_flow(up):
    rig = up
    rig.card("flow on 0.2 1536 3145728")
    try:
        wait_for(lambda: "1.5Kbps" in (rig.read("/var/at/datastatics") or ""), 10, "a report")
    finally:
        rig.card("flow off")
    rc, out, err = tessctl(rig, "status")
    assert (rc, err) == (0, "")
    for line in ("card:      set up", "vendor:    Qelmar Technologies",
                 "model:     E1750 HSPA USB Modem", "kind:      0x14",
                 "identity:  356789012345678", "service:   ready",
                 "tessard:   running, pid %d" % rig.daemon_pid,
                 "last status poll answer: ^SYSINFO:2,3,0,5,1,,4"):
        assert line + "\n" in out, line
    assert "data flow: up 1.5Kbps, down 3.0Mbps, sent " in out
    assert "signal level: " in out


def test_without_a_daemon(tessard_rig):
    rig = tessard_rig
    for args in (("status",), ("at", "AT"), ("query", "2")):
        rc, out, err = tessctl(rig, *args)
        assert rc == 1, args
        assert "tessctl: tessard is not running (no pid in %s)\n" % rig.path("/var/at/tessa.pid") \
            in err, args
    # A pid file of a process that is gone.
    rig.write("/var/at/tessa.pid", "999999\n")
    assert "is gone" in tessctl(rig, "at", "AT")[2]
    # No queues at all (this root's /bin keys none).
    rc, out, err = tessctl(rig, "events")
    assert rc == 1 and "voice event queue" in err and "does not exist" in err


def test_bad_usage(tessard_rig):
    rig = tessard_rig
    for args in ((), ("nosuch",), ("at",), ("at", "AT", "+X", "more"), ("query",),
                 ("query", "two"), ("status", "x"), ("at", "A" * 511)):
        rc, out, err = tessctl(rig, *args)
        assert rc == 2, args
        assert "usage: tessctl COMMAND" in err, args
    rc, out, err = tessctl(rig, "--help")
    assert rc == 0 and out.startswith("usage: tessctl COMMAND") and err == ""
