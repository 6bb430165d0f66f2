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
    proportional (shared libraries shared out) and private;
  - 1000 uploads of 64 KiB in one session, with SYNC_UPLOADS yes and no,
    against the plain receiver with and without fsync; and the same uploads
    by a small FTP client (ftp_put.c) against a plain FTP receiver
    (ftp_limit.c: fixed replies, a passive listener and a data connection
    per file), so that both sides run the same exchange; and beside it the
    same receiver opening each file before its 150, as corvad must (a file
    it cannot make gets 553, not 150), which shows what that order costs;
  - a delayed link (link.py: two network namespaces joined through
    vde_switch and wirefilter, 0, 1, 5 and 10 ms each way): 256 MiB down
    and up, uploads with SYNC_UPLOADS yes and no, against the plain limits
    of the same link.

Prints MB/s, the ratio to each limit and the medians of several repetitions.
Needs root (change of root at login, the namespaces of the link); the link
needs the Debian packages vde-switch and vde-wirefilter (--no-link without).

    bench/transfer/run.py [--build build/release] [--reps 5] [--size-mib 1024]
                          [--link-delays 0,1,5,10] [--link-size-mib 256] [--no-link]
                          [--small-uploads-only]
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
sys.path.insert(0, HERE)

from link import Link  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listens(pid, port):
    """True when a socket of the network namespace of process `pid` listens
    on `port` (IPv4)."""
    try:
        with open("/proc/%d/net/tcp" % pid) as f:
            next(f)
            return any(line.split()[3] == "0A" and int(line.split()[1].rsplit(":", 1)[1], 16) == port
                       for line in f)
    except OSError:
        return False


def wait_listening(proc, port, timeout=5.0):
    end = time.monotonic() + timeout
    while not listens(proc.pid, port):
        if time.monotonic() > end or proc.poll() is not None:
            raise RuntimeError("nothing listens on %d" % port)
        time.sleep(0.02)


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


def write_file(path, mib):
    with open(path, "wb") as f:
        chunk = os.urandom(1 << 20)
        for _ in range(mib):
            f.write(chunk)


def empty_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


class Servers:
    """corvad -D and the three plain limits (sendfile GET, PUT, PUT with
    fsync), in the namespace that `prefix` enters (none: this one), on
    `address`."""

    def __init__(self, prefix, address, corvad, limit, env, big, put_dir, pin, ftp_limit=None):
        self.procs = []
        self.port = free_port()
        self.get, self.put, self.put_sync = free_port(), free_port(), free_port()
        self.start(prefix + pin + [corvad, "-D", "-p", str(self.port)], self.port, env=env,
                   stderr=subprocess.DEVNULL)
        bind = ["-b", address]
        self.start(prefix + pin + [limit] + bind + [str(self.get), big], self.get)
        self.start(prefix + pin + [limit] + bind + [str(self.put), put_dir], self.put)
        self.start(prefix + pin + [limit] + bind + [str(self.put_sync), put_dir + ".sync", "fsync"],
                   self.put_sync)
        self.ftp_put = self.ftp_put_sync = self.ftp_put_early = None
        if ftp_limit:
            self.ftp_put = free_port()
            self.start(prefix + pin + [ftp_limit] + bind + [str(self.ftp_put), put_dir + ".ftp"], self.ftp_put)
            self.ftp_put_sync = free_port()
            self.start(prefix + pin + [ftp_limit] + bind + [str(self.ftp_put_sync), put_dir + ".ftpsync", "fsync"],
                       self.ftp_put_sync)
            self.ftp_put_early = free_port()
            self.start(prefix + pin + [ftp_limit] + bind + [str(self.ftp_put_early), put_dir + ".ftpearly", "early"],
                       self.ftp_put_early)
        self.listener = self.procs[0]
        self.address = address
        self.put_dir = put_dir
        for d in (put_dir, put_dir + ".sync", put_dir + ".ftp", put_dir + ".ftpsync", put_dir + ".ftpearly"):
            empty_dir(d)

    def start(self, args, port, **kw):
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        wait_listening(p, port)

    def ftp(self, path=""):
        return "ftp://demo:demo@%s:%d/%s" % (self.address, self.port, path)

    def http(self, port, path=""):
        return "http://%s:%d/%s" % (self.address, port, path)

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()


def small_uploads(servers, curl, ftp_put, work, home, count, reps):
    """`count` uploads of 64 KiB in one session (one curl), each to a file of
    its own, with SYNC_UPLOADS yes (folder small) and no (nosync/small),
    and into the plain receiver with and without fsync; then the same by
    ftp_put into corvad and into the plain FTP receiver, with and without
    flush: seconds per run.  curl sleeps a second whenever an FTP reply
    comes sooner than it polls for it, which a fast server meets at random:
    ftp_put does not, so its pairs compare the servers alone."""
    src = os.path.join(work, "small-src")
    os.makedirs(src, exist_ok=True)
    for i in range(count):
        with open(os.path.join(src, "u%04d" % i), "wb") as f:
            f.write(os.urandom(65536))

    def config(name, url):
        cfg = os.path.join(work, name + ".curl")
        with open(cfg, "w") as f:
            for i in range(count):
                f.write('upload-file = "%s/u%04d"\nurl = "%su%04d"\n' % (src, i, url, i))
        return cfg

    cases = {
        "sync yes": (config("yes", servers.ftp("small/")), os.path.join(home, "small"), []),
        "sync no": (config("no", servers.ftp("nosync/small/")), os.path.join(home, "nosync", "small"), []),
        "plain receiver": (config("plain", servers.http(servers.put)), servers.put_dir, ["-H", "Expect:"]),
        "receiver with fsync": (config("sync", servers.http(servers.put_sync)), servers.put_dir + ".sync",
                                ["-H", "Expect:"]),
    }
    client = curl[:-2] + [ftp_put, servers.address]
    commands = {name: curl + extra + ["-K", cfg] for name, (cfg, _, extra) in cases.items()}
    targets = {name: target for name, (_, target, _) in cases.items()}
    for name, port, folder, target in (
            ("ftp_put yes", servers.port, "small", os.path.join(home, "small")),
            ("ftp_put no", servers.port, "nosync/small", os.path.join(home, "nosync", "small")),
            ("ftp receiver", servers.ftp_put, "/", servers.put_dir + ".ftp"),
            ("ftp receiver with fsync", servers.ftp_put_sync, "/", servers.put_dir + ".ftpsync"),
            ("ftp receiver opening first", servers.ftp_put_early, "/", servers.put_dir + ".ftpearly")):
        commands[name] = client + [str(port), "demo", "demo", folder, src, str(count)]
        targets[name] = target
    results = {k: [] for k in commands}
    cpu = {k: [] for k in ("ftp_put yes", "ftp_put no")}
    for _ in range(reps):
        for name, command in commands.items():
            empty_dir(targets[name])
            os.sync()
            if name in cpu:
                with SessionWatch(servers.listener.pid) as w:
                    results[name].append(timed(command))
                cpu[name].append(w.cpu)
            else:
                results[name].append(timed(command))
    return results, cpu


def link_section(opts, corvad, limit, env, work, home, server_cpu, client_cpu):
    """Downloads and uploads over the delayed link at each delay: seconds
    per run, and the measured round trip."""
    big = os.path.join(home, "link.bin")
    write_file(big, opts.link_size_mib)
    rows = []
    cpus = sorted(os.sched_getaffinity(0))
    relays = [cpus[len(cpus) // 4], cpus[3 * len(cpus) // 4]] if len(cpus) >= 4 else []
    with Link(relays) as link:
        servers = Servers(link.server, link.server_ip, corvad, limit, env, big,
                          os.path.join(work, "link-put"), server_cpu)
        try:
            curl = link.client + client_cpu + ["curl", "-sS"]
            put = ["-H", "Expect:", "-T", big]
            for ms in opts.link_delays:
                link.set_delay(ms)
                rtt = link.round_trip_ms(servers.get)
                runs = {k: [] for k in ("down", "down_limit", "up_yes", "up_no", "up_limit", "up_limit_sync")}
                for _ in range(opts.link_reps):
                    for d in (servers.put_dir, servers.put_dir + ".sync"):
                        empty_dir(d)
                    runs["down"].append(timed(curl + ["-o", "/dev/null", servers.ftp("link.bin")]))
                    runs["down_limit"].append(timed(curl + ["-o", "/dev/null", servers.http(servers.get)]))
                    runs["up_yes"].append(timed(curl + ["-T", big, servers.ftp("up.bin")]))
                    runs["up_no"].append(timed(curl + ["-T", big, servers.ftp("nosync/up.bin")]))
                    runs["up_limit"].append(timed(curl + put + [servers.http(servers.put, "up.bin")]))
                    runs["up_limit_sync"].append(timed(curl + put + [servers.http(servers.put_sync, "up.bin")]))
                rows.append((ms, rtt, runs))
        finally:
            servers.close()
    return rows


def print_whole_files(opts, results, small_cpu, rtt, rss):
    med = {k: statistics.median(v) for k, v in results.items()}
    size = opts.size_mib << 20
    mbps = lambda t: size / t / 1e6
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--uploads", type=int, default=1000, help="small uploads of 64 KiB in one session")
    ap.add_argument("--link-delays", default="0,1,5,10", help="delays of the link, ms each way")
    ap.add_argument("--link-size-mib", type=int, default=256)
    ap.add_argument("--link-reps", type=int, default=3)
    ap.add_argument("--no-link", action="store_true", help="leave out the delayed link")
    ap.add_argument("--small-uploads-only", action="store_true",
                    help="only the small uploads (implies --no-link)")
    ap.add_argument("--workdir", default=None, help="where the files go (default: a new temporary folder)")
    opts = ap.parse_args()
    opts.link_delays = [int(x) for x in opts.link_delays.split(",") if x]

    corvad = os.path.join(opts.build, "bin", "corvad")
    if not os.access(corvad, os.X_OK):
        sys.exit("no %s: build the release preset first" % corvad)
    work = tempfile.mkdtemp(prefix="corvad-bench-", dir=opts.workdir)
    servers = None
    try:
        home = os.path.join(work, "home")
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "var", "run"))
        os.makedirs(os.path.join(home, "tree"))
        os.makedirs(os.path.join(home, "nosync"))
        big = os.path.join(home, "big.bin")
        write_file(big, 0 if opts.small_uploads_only else opts.size_mib)
        for i in range(opts.files):
            with open(os.path.join(home, "tree", "f%04d" % i), "wb") as f:
                f.write(os.urandom(4096))
        users = os.path.join(work, "users")
        with open(users, "w") as f:
            f.write("demo demo x %s\n" % home)
        with open(os.path.join(root, "var", "corvad.conf"), "w") as f:
            f.write('global {\n  FILE_AUTH="%s"\n  DO_CHROOT="yes"\n'
                    '  directory "/nosync" {\n    SYNC_UPLOADS="no"\n  }\n}\n' % users)
        limit = os.path.join(work, "limit")
        subprocess.run(["cc", "-O2", "-o", limit, os.path.join(HERE, "limit.c")], check=True)
        ftp_limit, ftp_put = os.path.join(work, "ftp_limit"), os.path.join(work, "ftp_put")
        for program in (ftp_limit, ftp_put):
            subprocess.run(["cc", "-O2", "-o", program, os.path.join(HERE, os.path.basename(program) + ".c")],
                           check=True)

        server_cpu, client_cpu = pick_cpus()
        env = dict(os.environ, GATEWAY_ROOT=root)
        servers = Servers([], "127.0.0.1", corvad, limit, env, big, os.path.join(work, "put"), server_cpu,
                          ftp_limit)
        port = servers.port
        listener = servers.listener

        url = servers.ftp()
        curl = client_cpu + ["curl", "-sS"]
        results = {k: [] for k in ("down", "down_limit", "up", "up_limit", "up_limit_sync",
                                   "small", "mirror")}
        rss = (0, 0, 0)
        small_cpu = []
        cfg = os.path.join(work, "small.curl")
        with open(cfg, "w") as f:
            for i in range(opts.files):
                f.write('url = "%stree/f%04d"\noutput = "/dev/null"\n' % (url, i))
        for _ in range(0 if opts.small_uploads_only else opts.reps):
            with SessionWatch(listener.pid) as w:
                results["down"].append(timed(curl + ["-o", "/dev/null", url + "big.bin"]))
            rss = max(rss, w.rss)
            results["down_limit"].append(timed(curl + ["-o", "/dev/null", servers.http(servers.get)]))
            results["up"].append(timed(curl + ["-T", big, url + "up.bin"]))
            results["up_limit"].append(timed(curl + ["-H", "Expect:", "-T", big, servers.http(servers.put, "up")]))
            results["up_limit_sync"].append(timed(curl + ["-H", "Expect:", "-T", big,
                                                          servers.http(servers.put_sync, "up")]))
            with SessionWatch(listener.pid) as w:
                results["small"].append(timed(curl + ["-P", "-", "-K", cfg]))
            small_cpu.append(w.cpu)
            mirror = os.path.join(work, "mirror")
            shutil.rmtree(mirror, ignore_errors=True)
            results["mirror"].append(timed(client_cpu + [
                "lftp", "-c", "open -u demo,demo -p %d 127.0.0.1; mirror tree %s" % (port, mirror)]))
            if os.path.exists(os.path.join(home, "up.bin")):
                os.unlink(os.path.join(home, "up.bin"))
            for d in (servers.put_dir, servers.put_dir + ".sync"):
                empty_dir(d)
        rtt = None if opts.small_uploads_only else control_rtt(port)
        uploads, upload_cpu = small_uploads(servers, curl, ftp_put, work, home, opts.uploads, opts.reps)
        servers.close()
        servers = None

        print("corvad transfer benchmark: %d MiB, %d files of 4 KiB, %d repetitions (medians)"
              % (opts.size_mib, opts.files, opts.reps))
        print("load average at the end: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
        print("pinning: server %s, client %s" % (" ".join(server_cpu[2:]) or "-", " ".join(client_cpu[2:]) or "-"))
        if not opts.small_uploads_only:
            print_whole_files(opts, results, small_cpu, rtt, rss)
        umed = {k: statistics.median(v) for k, v in uploads.items()}
        print("%d uploads of 64 KiB in one session (ms/file; ratio: the receiver's time over corvad's):"
              % opts.uploads)
        for name, against in (("sync yes", "receiver with fsync"), ("sync no", "plain receiver"),
                              ("ftp_put yes", "ftp receiver with fsync"), ("ftp_put no", "ftp receiver")):
            print("  %-8s SYNC_UPLOADS %-4s %7.3f ms   %-24s %7.3f ms   ratio %.2f"
                  % ("ftp_put" if name.startswith("ftp_put") else "curl", name.split()[1],
                     umed[name] / opts.uploads * 1e3, against, umed[against] / opts.uploads * 1e3,
                     umed[against] / umed[name]))
        print("  %-8s SYNC_UPLOADS %-4s %7.3f ms   %-24s %7.3f ms   ratio %.2f"
              % ("ftp_put", "no", umed["ftp_put no"] / opts.uploads * 1e3, "receiver, open before 150",
                 umed["ftp receiver opening first"] / opts.uploads * 1e3,
                 umed["ftp receiver opening first"] / umed["ftp_put no"]))
        for name in ("ftp_put yes", "ftp_put no"):
            print("  session CPU, %s: %.3f ms/file" % (name, statistics.median(upload_cpu[name]) / opts.uploads * 1e3))
        print("all runs (s): " + ", ".join("%s=%s" % (k, ["%.3f" % x for x in v])
                                           for k, v in list(results.items()) + list(uploads.items())))

        if not opts.no_link and not opts.small_uploads_only:
            rows = link_section(opts, corvad, limit, env, work, home, server_cpu, client_cpu)
            lsize = opts.link_size_mib << 20
            print("delayed link (%d MiB, %d repetitions, medians; ratio: the limit's time over corvad's;"
                  " best: the same of the fastest runs, which load from other programs disturbs least):"
                  % (opts.link_size_mib, opts.link_reps))
            print("  %-9s %-8s %-32s %-32s %-32s" % ("each way", "rtt", "download / sendfile",
                                                     "upload yes / fsync", "upload no / plain"))
            for ms, rtt_ms, runs in rows:
                m = {k: statistics.median(v) for k, v in runs.items()}
                best = {k: min(v) for k, v in runs.items()}
                cell = lambda a, b: "%5.0f/%5.0f MB/s %.2f best %.2f" % (
                    lsize / m[a] / 1e6, lsize / m[b] / 1e6, m[b] / m[a], best[b] / best[a])
                print("  %3d ms    %5.1f ms %-32s %-32s %-32s" % (ms, rtt_ms, cell("down", "down_limit"),
                                                               cell("up_yes", "up_limit_sync"),
                                                               cell("up_no", "up_limit")))
                print("    runs (s): " + ", ".join("%s=%s" % (k, ["%.2f" % x for x in v]) for k, v in runs.items()))
    finally:
        if servers:
            servers.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
