#!/usr/bin/python3
"""The report path of tessard: unsolicited lines per second that the daemon
turns into voice events, report slots or the data-flow state file, with the
card simulator sending a burst of N lines at once; beside it the limit of the
same machine, the same bytes through a bare pseudo-terminal pair.  Then the
CPU cost of one ^DSFLOWRPT report's state file: four shell echo commands
(the earlier way) against the one-step rewrite (temp file and rename).

    bench/tessard/bench_reports.py [BUILD_DIR] [--lines N] [--reports N]

BUILD_DIR defaults to build/release.  Runs in a temporary GATEWAY_ROOT under
$TMPDIR (TMPDIR=/dev/shm puts the state files on tmpfs, as the gateway's /var
is); needs no root (the queue keys come from the temporary tree's bin/).
"""
import argparse
import ctypes
import errno
import glob
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "integration", "lib"))

import msgqueue  # noqa: E402
import tessard_harness  # noqa: E402

_EVENT = ctypes.create_string_buffer(msgqueue.LONG_SIZE + msgqueue.EVENT_TEXT)


def next_event_type(qid, deadline):
    """The type of the next voice event, or None when none came before
    `deadline` (time.monotonic()).  A repeating timer interrupts the wait
    so that the deadline is checked; periodic status events would otherwise
    keep it going for ever."""
    signal.signal(signal.SIGALRM, lambda *_: None)
    signal.setitimer(signal.ITIMER_REAL, 0.2, 0.2)
    try:
        while True:
            n = msgqueue._libc.msgrcv(qid, _EVENT, msgqueue.EVENT_TEXT, 0, 0)
            if n >= 0:
                return ctypes.c_long.from_buffer(_EVENT).value
            if ctypes.get_errno() != errno.EINTR:
                raise OSError(ctypes.get_errno(), "msgrcv")
            if time.monotonic() >= deadline:
                return None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)


def wait_events(qid, event_type, count, idle=3.0):
    """Waits for `count` events of `event_type`, or until none has come for
    `idle` seconds: the daemon drops a voice event that finds the queue
    full, so a burst longer than the queue holds never delivers all of them.
    Returns how many came and the time the last one came."""
    got, last = 0, time.monotonic()
    while got < count:
        kind = next_event_type(qid, last + idle)
        if kind is None:
            break
        if kind == event_type:
            got += 1
            last = time.monotonic()
    return got, last


def burst(rig, qid, line, count, marker):
    """Seconds from the burst to the last line handled: the last of `count`
    RING events, or the RING marker sent after the burst; and how many of
    the RING events arrived."""
    rig.client.drain_events()
    start = time.monotonic()
    rig.card("burst %d %s" % (count, line))
    if marker:
        rig.card("inject RING")
    got, last = wait_events(qid, 2, 1 if marker else count)
    if not got:
        raise RuntimeError("no RING event within 3 s of the burst of %r" % line)
    return last - start, got


def pty_limit(line, count):
    """Seconds for the same framed bytes through a bare pty pair, raw mode."""
    data = (b"\r\n" + line.encode() + b"\r\n") * count
    master, slave = pty.openpty()
    tty.setraw(slave)
    got = [0]

    def reader():
        while got[0] < len(data):
            got[0] += len(os.read(slave, 65536))

    t = threading.Thread(target=reader)
    start = time.monotonic()
    t.start()
    view = memoryview(data)
    while view:
        n = os.write(master, view[:4096])
        view = view[n:]
    t.join()
    elapsed = time.monotonic() - start
    os.close(master)
    os.close(slave)
    return elapsed


def report_path(build, lines):
    rig = tessard_harness.Rig.__new__(tessard_harness.Rig)
    tessard_harness.Rig.__init__(rig)
    os.environ["GW_BIN_DIR"] = os.path.join(build, "bin")
    try:
        rig.start_card("qelmar")
        rig.start_daemon()
        rig.wait_text("/var/umts_state.txt", "1\n", timeout=30)
        qid = rig.client.queue("v")
        flow = "^DSFLOWRPT:0000001E,00000400,00100000,0000000000000200,0000000140000000,0001F400,0003E800"
        print("report path, %d lines in one burst from the card simulator:" % lines)
        for name, line, marker in (("RING -> event 2", "RING", False),
                                   ("^RSSI -> signal slot", "^RSSI:15", True),
                                   ("^DSFLOWRPT -> slot + file", flow, True)):
            burst(rig, qid, line, 50, marker)   # warm-up
            seconds, got = burst(rig, qid, line, lines, marker)
            limit = pty_limit(line, lines)
            print("  %-26s %9.0f lines/s   bare pty %9.0f lines/s   ratio %.3f" % (
                name, lines / seconds, lines / limit, limit / seconds))
            if not marker and got < lines:
                print("    only %d of the %d events fitted the voice queue, the rest were dropped;"
                      " the time is to the last event that came" % (got, lines))
        with open("/proc/%d/status" % rig.daemon_pid) as f:
            rss = [l.split()[1] for l in f if l.startswith("VmRSS:")][0]
        print("  daemon resident memory after the bursts: %s kB" % rss)
    finally:
        rig.close()


def compile_cost_tool(build, workdir):
    libs = []
    for pattern in ("tessard/libtessard_lib.a", "tessard/platform/lib*.a", "common/lib*.a"):
        libs += sorted(glob.glob(os.path.join(build, pattern)))
    exe = os.path.join(workdir, "dsflow_cost")
    subprocess.run(["c++", "-O2", "-std=c++20", "-I", REPO, "-D_GNU_SOURCE", "-o", exe,
                    os.path.join(HERE, "dsflow_cost.cpp"), "-Wl,--start-group"] + libs +
                   ["-Wl,--end-group"], check=True)
    return exe


def dataflow_cost(build, reports):
    workdir = tempfile.mkdtemp(prefix="tessard-bench-")
    try:
        exe = compile_cost_tool(build, workdir)
        root = os.path.join(workdir, "root")
        os.makedirs(os.path.join(root, "var", "at"))
        print("one ^DSFLOWRPT report's /var/at/datastatics, %d reports:" % reports)
        sys.stdout.flush()
        subprocess.run([exe, str(reports)], env=dict(os.environ, GATEWAY_ROOT=root), check=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?", default=os.path.join(REPO, "build", "release"))
    ap.add_argument("--lines", type=int, default=2000)
    ap.add_argument("--reports", type=int, default=500)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if not os.access(os.path.join(build, "bin", "tessard"), os.X_OK):
        sys.exit("no tessard in %s/bin: build the release preset first" % build)
    report_path(build, args.lines)
    dataflow_cost(build, args.reports)


if __name__ == "__main__":
    main()
