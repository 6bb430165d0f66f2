#!/usr/bin/python3
"""Request round trip of tessard: post a command record, signal 41, wait for the
reply.  The card is pty_card, a C program on real pseudo-terminals that
answers at once; the requests come from bench_client (C++), which also times
the two hops around the daemon: a bare System V message echo between two
processes and a bare round trip over a pty to the same responder.  What is
left of the request's time is the daemon's own share.  Median and 99th
percentile over many requests.  Then the daemon's resident memory and CPU
time while it sits idle with its card up.

With --simulator, the earlier figures as well: the same requests from Python
against the Python card simulator, beside the echo timed from Python.

    bench/tessard/bench_roundtrip.py [BUILD_DIR] [--requests N] [--idle SECONDS] [--simulator]

BUILD_DIR defaults to build/release.  Runs in a temporary GATEWAY_ROOT; needs
no root (the queue keys come from the temporary tree's bin/).
"""
import argparse
import ctypes
import errno
import os
import signal
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "integration", "lib"))

import msgqueue  # noqa: E402
import tessard_harness  # noqa: E402


_BUF = ctypes.create_string_buffer(msgqueue.LONG_SIZE + msgqueue.RECORD_TEXT)


def receive(qid):
    """Waits for the next message (the harness's receive polls, which would
    blur the figures); an alarm bounds the wait."""
    signal.alarm(10)
    try:
        while True:
            n = msgqueue._libc.msgrcv(qid, _BUF, msgqueue.RECORD_TEXT, 0, 0)
            if n >= 0:
                return n
            if ctypes.get_errno() != errno.EINTR:
                raise OSError(ctypes.get_errno(), "msgrcv")
    finally:
        signal.alarm(0)


def percentiles(samples):
    ordered = sorted(samples)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    return statistics.median(ordered) * 1e6, p99 * 1e6


def tessard_round_trips(rig, count):
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert reply is not None and reply.status == 2, reply
    request = msgqueue.pack_request("AT+CSQ", "+CSQ", timeout=3)
    request_q, reply_q = rig.client.queue("r"), rig.client.queue("s")
    pid = rig.daemon_pid
    times = []
    for _ in range(count):
        start = time.perf_counter()
        msgqueue.send_raw(request_q, msgqueue.MSG_CLIENT_TYPE, request, wait=False)
        os.kill(pid, msgqueue.SIG_REQUEST)
        receive(reply_q)
        times.append(time.perf_counter() - start)
    return times


def echo_round_trips(workdir, count):
    echo = os.path.join(workdir, "msg_echo")
    subprocess.run(["c++", "-O2", "-o", echo, os.path.join(HERE, "msg_echo.cpp")], check=True)
    os.makedirs(os.path.join(workdir, "bin"), exist_ok=True)
    a = msgqueue.open_queue("a", workdir, create=True)
    b = msgqueue.open_queue("b", workdir, create=True)
    proc = subprocess.Popen([echo, str(a), str(b)])
    record = msgqueue.pack_request("AT+CSQ", "+CSQ")
    times = []
    try:
        for _ in range(count):
            start = time.perf_counter()
            msgqueue.send_raw(a, msgqueue.MSG_CLIENT_TYPE, record, wait=False)
            receive(b)
            times.append(time.perf_counter() - start)
    finally:
        msgqueue.remove_queue(a)
        msgqueue.remove_queue(b)
        proc.wait(10)
    return times


def proc_figures(pid):
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return rss, (int(fields[11]) + int(fields[12])) / ticks


def compile_tools(workdir):
    tools = {}
    for name, compiler, source, extra in (
            ("msg_echo", "c++", "msg_echo.cpp", []),
            ("bench_client", "c++", "bench_client.cpp", ["-std=c++20", "-I", REPO]),
            ("pty_card", "cc", "pty_card.c", [])):
        tools[name] = os.path.join(workdir, name)
        subprocess.run([compiler, "-O2"] + extra + ["-o", tools[name], os.path.join(HERE, source)], check=True)
    return tools


def client(tools, *args):
    """bench_client's (median, p99) in microseconds."""
    out = subprocess.run([tools["bench_client"]] + [str(a) for a in args], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def start_card(tools, *args):
    card = subprocess.Popen([tools["pty_card"]] + list(args), stdout=subprocess.PIPE, text=True)
    if card.stdout.readline().strip() != "ready":
        card.kill()
        raise RuntimeError("pty_card did not start")
    return card


def stop(proc):
    proc.terminate()
    proc.wait(10)


def echo_queues(workdir):
    os.makedirs(os.path.join(workdir, "bin"), exist_ok=True)
    return msgqueue.open_queue("a", workdir, create=True), msgqueue.open_queue("b", workdir, create=True)


def c_round_trips(tools, rig, workdir, count):
    """(tessard, echo, pty) as (median, p99) from bench_client."""
    daemon = client(tools, "tessard", rig.root, rig.daemon_pid, count)
    a, b = echo_queues(workdir)
    proc = subprocess.Popen([tools["msg_echo"], str(a), str(b)])
    try:
        echo = client(tools, "echo", a, b, count)
    finally:
        msgqueue.remove_queue(a)
        msgqueue.remove_queue(b)
        proc.wait(10)
    link = os.path.join(workdir, "pty")
    card = start_card(tools, "--link", link)
    try:
        pty = client(tools, "pty", link, count)
    finally:
        stop(card)
    return daemon, echo, pty


def simulator_figures(count):
    """The Python client against the Python card simulator, beside the echo
    timed from Python."""
    rig = tessard_harness.Rig()
    workdir = tempfile.mkdtemp(prefix="tessard-bench-")
    try:
        rig.start_card("qelmar")
        rig.start_daemon()
        rig.wait_text("/var/umts_state.txt", "1\n")
        t_med, t_p99 = percentiles(tessard_round_trips(rig, count))
        e_med, e_p99 = percentiles(echo_round_trips(workdir, count))
    finally:
        rig.close()
        shutil.rmtree(workdir, ignore_errors=True)
    print("Python client, Python card simulator (%d requests):" % count)
    print("  tessard        median %8.1f us   p99 %8.1f us" % (t_med, t_p99))
    print("  bare SysV echo median %8.1f us   p99 %8.1f us   (from Python)" % (e_med, e_p99))
    print("  ratio          median %8.1f x    p99 %8.1f x" % (t_med / e_med, t_p99 / e_p99))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(REPO, "build", "release"))
    ap.add_argument("--requests", type=int, default=3000)
    ap.add_argument("--idle", type=float, default=60.0)
    ap.add_argument("--simulator", action="store_true", help="also the figures with the Python simulator")
    args = ap.parse_args()
    os.environ["GW_BIN_DIR"] = os.path.join(os.path.abspath(args.build), "bin")

    if args.simulator:
        simulator_figures(args.requests)
    rig = tessard_harness.Rig()
    workdir = tempfile.mkdtemp(prefix="tessard-bench-")
    card = None
    try:
        tools = compile_tools(workdir)
        card = start_card(tools, rig.root)
        rig.start_daemon()
        rig.wait_text("/var/umts_state.txt", "1\n")
        daemon, echo, pty = c_round_trips(tools, rig, workdir, args.requests)
        print("request round trip over %d requests (C++ client, C card answering at once):" % args.requests)
        print("  tessard        median %8.1f us   p99 %8.1f us" % daemon)
        print("  bare SysV echo median %8.1f us   p99 %8.1f us" % echo)
        print("  bare pty trip  median %8.1f us   p99 %8.1f us" % pty)
        print("  daemon's own share (tessard - echo - pty): median %.1f us" % (daemon[0] - echo[0] - pty[0]))
        print("  load average: %s" % " ".join("%.2f" % x for x in os.getloadavg()))

        rss0, cpu0 = proc_figures(rig.daemon_pid)
        time.sleep(args.idle)
        rss1, cpu1 = proc_figures(rig.daemon_pid)
        print("idle for %.0f s with the card up (a status poll every 10 s):" % args.idle)
        print("  resident memory %d KiB (at the start of the idle time %d KiB)" % (rss1, rss0))
        print("  CPU time %.2f s (%.3f %% of one core)" % (cpu1 - cpu0,
                                                          100 * (cpu1 - cpu0) / args.idle))
    finally:
        rig.close()
        if card:
            stop(card)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
