#!/usr/bin/env python3
"""Session start-up of corvad in -D mode: sessions per second for connect,
greeting, QUIT and the close, sequentially and with 14 at once, beside a
minimal fork-per-connection server that writes a fixed greeting (the limit
of this machine); where one session's time goes, phase by phase, from a C
client (session_phases.c); and the resident memory of one idle session.

The limit listens with corvad's listen backlog of 5, so that both meet the
same queue: 14 clients connecting at once overflow it now and then, and a
client whose connection the queue dropped waits a second for its SYN to be
sent again.  The same greeter with a backlog of 64 is shown beside it, and
every row says how many connections its queue dropped.  A third greeter
keeps its copy of each connection until it has collected the child, as
corvad's listener must, so that a client that has seen its session end
finds its slot free; corvad's share of it shows how much of the distance
to the limit is that hop.

    bench/session/bench_session.py [BUILD_DIR] [--sessions N] [--rounds R]

BUILD_DIR defaults to build/release.  Needs no root: the sessions never log
in, and the state files live in a temporary GATEWAY_ROOT.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CONCURRENT = 14
# The greeter that keeps its copy of each connection until it has collected
# the child, as corvad's listener must: its client sees the close only after
# that hop too.
HOLD = "greeter, holds copy"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        if proc.poll() is not None:
            sys.exit("server ended: %s" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.recv(64)
                s.sendall(b"QUIT\r\n")
                s.recv(64)
                return
        except OSError:
            time.sleep(0.05)
    sys.exit("server did not listen")


def one_session(port):
    """connect, read the greeting, QUIT, read the reply, see the close."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        buf = b""
        while not buf.endswith(b"\r\n"):
            data = s.recv(256)
            if not data:
                raise RuntimeError("closed before the greeting: %r" % buf)
            buf += data
        assert buf.startswith(b"220")
        s.sendall(b"QUIT\r\n")
        buf = b""
        while True:
            data = s.recv(256)
            if not data:
                break
            buf += data
        assert buf.startswith(b"221"), buf


def listen_overflows():
    """The kernel's count of connections dropped by full listen queues."""
    with open("/proc/net/netstat") as f:
        lines = [line.split() for line in f if line.startswith("TcpExt:")]
    return int(dict(zip(lines[0][1:], lines[1][1:]))["ListenOverflows"])


def run(port, sessions, workers):
    def worker(count):
        for _ in range(count):
            one_session(port)

    per = sessions // workers
    threads = [threading.Thread(target=worker, args=(per,)) for _ in range(workers)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return per * workers / (time.monotonic() - start)


def idle_session_rss(port, listener_pid):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.recv(256)
        time.sleep(0.3)
        with open("/proc/%d/task/%d/children" % (listener_pid, listener_pid)) as f:
            pid = int(f.read().split()[0])
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f)
        s.sendall(b"QUIT\r\n")
        s.recv(256)
        return fields["VmRSS"].strip(), fields["RssAnon"].strip()


def print_phases(phases, servers, sessions, rounds):
    """The median of each phase of a session, from the C client; rounds
    alternate between corvad and the greeter, and the round with the
    smallest sum counts for each."""
    shown = ["corvad -D", "fork greeter (limit)", HOLD]
    best = {}
    for _ in range(rounds):
        for name in shown:
            out = subprocess.check_output([phases, str(servers[name][0]), str(sessions)])
            row = [int(x) for x in out.split()]
            if name not in best or row[-1] < best[name][-1]:
                best[name] = row
    print("one session, µs (C client, median of %d, best of %d rounds):" % (sessions, rounds))
    print("%-22s %8s %8s %8s %8s %8s" % ("", "connect", "greeting", "QUIT", "close", "sum"))
    for name in shown:
        print("%-22s %8d %8d %8d %8d %8d" % ((name,) + tuple(best[name])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(REPO, "build", "release"))
    ap.add_argument("--sessions", type=int, default=3000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--phase-sessions", type=int, default=1000)
    args = ap.parse_args()
    corvad = os.path.join(args.build, "bin", "corvad")
    tmp = tempfile.mkdtemp(prefix="corvad-bench-")
    procs = []
    try:
        greeter = os.path.join(tmp, "fork_greeter")
        subprocess.check_call(["c++", "-O2", "-o", greeter, os.path.join(HERE, "fork_greeter.cpp")])
        phases = os.path.join(tmp, "session_phases")
        subprocess.check_call(["cc", "-O2", "-o", phases, os.path.join(HERE, "session_phases.c")])
        os.makedirs(os.path.join(tmp, "var", "run"))
        with open(os.path.join(tmp, "var", "corvad.conf"), "w") as f:
            f.write("global {\n}\n")
        env = dict(os.environ, GATEWAY_ROOT=tmp, ASAN_OPTIONS="detect_leaks=0")

        servers = {}
        port = free_port()
        procs.append(subprocess.Popen([corvad, "-D", "-p", str(port)], env=env))
        servers["corvad -D"] = (port, procs[-1])
        port = free_port()
        procs.append(subprocess.Popen([greeter, str(port), "5"]))
        servers["fork greeter (limit)"] = (port, procs[-1])
        port = free_port()
        procs.append(subprocess.Popen([greeter, str(port), "64"]))
        servers["greeter, backlog 64"] = (port, procs[-1])
        port = free_port()
        procs.append(subprocess.Popen([greeter, str(port), "5", "hold"]))
        servers[HOLD] = (port, procs[-1])
        for port, proc in servers.values():
            wait_listening(port, proc)

        print("sessions per second (connect, greeting, QUIT, close), %d sessions each,"
              " best of %d rounds" % (args.sessions, args.rounds))
        # Rounds alternate between the servers and the best round counts, so
        # that load from other programs hits both alike.
        results = {name: (0.0, 0.0) for name in servers}
        dropped = {name: 0 for name in servers}
        for _ in range(args.rounds):
            for name, (port, _) in servers.items():
                seq = run(port, args.sessions // args.rounds, 1)
                before = listen_overflows()
                conc = run(port, args.sessions // args.rounds, CONCURRENT)
                dropped[name] += listen_overflows() - before
                results[name] = (max(results[name][0], seq), max(results[name][1], conc))
        limit = results["fork greeter (limit)"]
        print("%-22s %12s %14s %10s" % ("", "sequential", "%d at once" % CONCURRENT, "dropped"))
        for name, (seq, conc) in results.items():
            print("%-22s %12.0f %14.0f %10d" % (name, seq, conc, dropped[name]))
        seq, conc = results["corvad -D"]
        print("%-22s %11.0f%% %13.0f%%" % ("corvad / limit", 100 * seq / limit[0], 100 * conc / limit[1]))
        hold = results[HOLD]
        print("%-22s %11.0f%% %13.0f%%" % ("corvad / holding", 100 * seq / hold[0], 100 * conc / hold[1]))
        print_phases(phases, servers, args.phase_sessions, args.rounds)
        rss, anon = idle_session_rss(servers["corvad -D"][0], servers["corvad -D"][1].pid)
        print("idle session process: VmRSS %s (RssAnon %s)" % (rss, anon))
    finally:
        for p in procs:
            p.kill()
            p.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
