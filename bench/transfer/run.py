#!/usr/bin/python3
"""Transfer benchmark of corvad (never part of pass/fail).

One run, curl as the client everywhere, server and client pinned to
different CPUs when possible:

  - 1 GiB download and upload over loopback, against their limits: the same
    file sent with sendfile by a plain socket server to curl, and pushed by
    curl into a plain socket receiver that writes it to a file;
  - 1000 files of 4 KiB fetched in one session (active mode), with the
    session's CPU time and the control round trip beside it;
  - an lftp mirror of the same tree;
  - the memory of the session process during the download: resident,
    proportional (shared libraries shared out) and private.

Prints MB/s, the ratio to each limit and the medians of several repetitions.

    bench/transfer/run.py [--build build/release] [--reps 5] [--size-mib 1024]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("nothing listens on %d" % port)


def pick_cpus():
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2 or not shutil.which("taskset"):
        return [], []
    # Two CPUs far apart, so that they are unlikely to be SMT siblings.
    return ["taskset", "-c", str(cpus[0])], ["taskset", "-c", str(cpus[len(cpus) // 2])]


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def memory_kib(pid):
    """(resident, proportional, private) KiB of a process: the shared
    libraries count whole in the first, shared out in the second."""
    fields = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                p = line.split()
                if len(p) >= 2 and p[1].isdigit():
                    fields[p[0].rstrip(":")] = int(p[1])
    except OSError:
        return None
    return (fields.get("Rss", 0), fields.get("Pss", 0),
            fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0))


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return None


class SessionWatch:
    """Samples the session processes of the listener while a client runs:
    the largest resident size and the last CPU time seen."""

    def __init__(self, listener):
        self.listener = listener
        self.rss = (0, 0, 0)
        self.cpu = 0.0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)

    def loop(self):
        while not self.stop.is_set():
            for pid in children(self.listener):
                m = memory_kib(pid)
                c = cpu_seconds(pid)
                if m:
                    self.rss = max(self.rss, m)
                if c is not None:
                    self.cpu = max(self.cpu, c)
            time.sleep(0.01)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def timed(args):
    start = time.monotonic()
    r = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args[:4], r.stderr.decode()[-500:]))
    return elapsed


def control_rtt(port):
    """Median time of one NOOP on a logged-in control connection."""
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rb")

    def cmd(text):
        s.sendall(text.encode() + b"\r\n")
        while True:
            line = f.readline()
            if line[3:4] == b" ":
                return line

    f.readline()
    cmd("USER demo")
    cmd("PASS demo")
    times = []
    for _ in range(200):
        t = time.monotonic()
        cmd("NOOP")
        times.append(time.monotonic() - t)
    s.close()
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--workdir", default=None, help="where the files go (default: a new temporary folder)")
    opts = ap.parse_args()

    corvad = os.path.join(opts.build, "bin", "corvad")
    if not os.access(corvad, os.X_OK):
        sys.exit("no %s: build the release preset first" % corvad)
    work = tempfile.mkdtemp(prefix="corvad-bench-", dir=opts.workdir)
    procs = []
    try:
        home = os.path.join(work, "home")
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "var", "run"))
        os.makedirs(os.path.join(home, "tree"))
        big = os.path.join(home, "big.bin")
        size = opts.size_mib << 20
        with open(big, "wb") as f:
            chunk = os.urandom(1 << 20)
            for _ in range(opts.size_mib):
                f.write(chunk)
        for i in range(opts.files):
            with open(os.path.join(home, "tree", "f%04d" % i), "wb") as f:
                f.write(os.urandom(4096))
        users = os.path.join(work, "users")
        with open(users, "w") as f:
            f.write("demo demo x %s\n" % home)
        with open(os.path.join(root, "var", "corvad.conf"), "w") as f:
            f.write('global {\n  FILE_AUTH="%s"\n  DO_CHROOT="yes"\n}\n' % users)
        limit = os.path.join(work, "limit")
        subprocess.run(["cc", "-O2", "-o", limit, os.path.join(HERE, "limit.c")], check=True)

        server_cpu, client_cpu = pick_cpus()
        port = free_port()
        env = dict(os.environ, GATEWAY_ROOT=root)
        listener = subprocess.Popen(server_cpu + [corvad, "-D", "-p", str(port)], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(listener)
        wait_port(port)
        lport = free_port()
        limit_file = os.path.join(work, "limit.out")
        lim = subprocess.Popen(server_cpu + [limit, str(lport), big], stdout=subprocess.DEVNULL)
        procs.append(lim)
        sport = free_port()
        sync_lim = subprocess.Popen(server_cpu + [limit, str(sport), limit_file + ".sync", "fsync"],
                                    stdout=subprocess.DEVNULL)
        procs.append(sync_lim)
        put_port = free_port()
        put_lim = subprocess.Popen(server_cpu + [limit, str(put_port), limit_file],
                                   stdout=subprocess.DEVNULL)
        procs.append(put_lim)
        for p in (lport, sport, put_port):
            wait_port(p)

        url = "ftp://demo:demo@127.0.0.1:%d/" % port
        curl = client_cpu + ["curl", "-sS"]
        results = {k: [] for k in ("down", "down_limit", "up", "up_limit", "up_limit_sync",
                                   "small", "mirror")}
        rss = (0, 0, 0)
        small_cpu = []
        cfg = os.path.join(work, "small.curl")
        with open(cfg, "w") as f:
            for i in range(opts.files):
                f.write('url = "%stree/f%04d"\noutput = "/dev/null"\n' % (url, i))
        for _ in range(opts.reps):
            with SessionWatch(listener.pid) as w:
                results["down"].append(timed(curl + ["-o", "/dev/null", url + "big.bin"]))
            rss = max(rss, w.rss)
            results["down_limit"].append(timed(curl + ["-o", "/dev/null", "http://127.0.0.1:%d/" % lport]))
            results["up"].append(timed(curl + ["-T", big, url + "up.bin"]))
            results["up_limit"].append(timed(curl + ["-H", "Expect:", "-T", big,
                                                     "http://127.0.0.1:%d/up" % put_port]))
            results["up_limit_sync"].append(timed(curl + ["-H", "Expect:", "-T", big,
                                                          "http://127.0.0.1:%d/up" % sport]))
            with SessionWatch(listener.pid) as w:
                results["small"].append(timed(curl + ["-P", "-", "-K", cfg]))
            small_cpu.append(w.cpu)
            mirror = os.path.join(work, "mirror")
            shutil.rmtree(mirror, ignore_errors=True)
            results["mirror"].append(timed(client_cpu + [
                "lftp", "-c", "open -u demo,demo -p %d 127.0.0.1; mirror tree %s" % (port, mirror)]))
            for p in (os.path.join(home, "up.bin"), limit_file, limit_file + ".sync"):
                if os.path.exists(p):
                    os.unlink(p)
        rtt = control_rtt(port)

        med = {k: statistics.median(v) for k, v in results.items()}
        mbps = lambda t: size / t / 1e6
        print("corvad transfer benchmark: %d MiB, %d files of 4 KiB, %d repetitions (medians)"
              % (opts.size_mib, opts.files, opts.reps))
        print("pinning: server %s, client %s" % (" ".join(server_cpu[2:]) or "-", " ".join(client_cpu[2:]) or "-"))
        print("download  %8.0f MB/s   limit (sendfile server)  %8.0f MB/s   ratio %.2f"
              % (mbps(med["down"]), mbps(med["down_limit"]), med["down_limit"] / med["down"]))
        print("upload    %8.0f MB/s   limit (plain receiver)   %8.0f MB/s   ratio %.2f"
              % (mbps(med["up"]), mbps(med["up_limit"]), med["up_limit"] / med["up"]))
        print("                         limit with fsync         %8.0f MB/s   ratio %.2f"
              % (mbps(med["up_limit_sync"]), med["up_limit_sync"] / med["up"]))
        print("%d files  %6.2f s   %.3f ms/file   session CPU %.3f ms/file   control round trip %.3f ms"
              % (opts.files, med["small"], med["small"] / opts.files * 1e3,
                 statistics.median(small_cpu) / opts.files * 1e3, rtt * 1e3))
        print("lftp mirror of the tree  %6.2f s   %.3f ms/file" % (med["mirror"], med["mirror"] / opts.files * 1e3))
        print("session memory during the download: resident %d KiB (proportional %d KiB, private %d KiB)"
              % rss)
        print("all runs (s): " + ", ".join("%s=%s" % (k, ["%.3f" % x for x in v]) for k, v in results.items()))
    finally:
        for p in procs:
            p.kill()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
