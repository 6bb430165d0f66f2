"""A household-like link for the transfer benchmark: a client and a server
network namespace, each joined by a veth pair to a bridge in a third
namespace, where a tap device on each bridge is joined to the other through
vde_switch (a hub) and wirefilter, which adds the delay.  Static neighbour
entries keep address resolution off the delayed path.  Everything lives in
namespaces named after this process ("benchlink-PID-..."), so nothing of the
machine's own network is touched, and goes away with close().

Needs root and the Debian packages vde-switch and vde-wirefilter.

    with Link() as link:
        link.set_delay(5)                    # milliseconds each way
        subprocess.run(link.server + ["prog"])   # runs in the server namespace
        subprocess.run(link.client + ["curl", "http://%s:%d/" % (link.server_ip, port)])
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time

CLIENT_IP = "10.201.0.1"
SERVER_IP = "10.201.0.2"


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL)


class Link:
    def __init__(self, relay_cpus=()):
        """`relay_cpus`: CPUs for vde_switch and wirefilter (taskset), so that
        the user-space relays of the wire move less between CPUs."""
        for tool in ("vde_switch", "wirefilter", "ip"):
            if not shutil.which(tool):
                raise SystemExit("the delayed link needs %s (apt-get install vde-switch vde-wirefilter iproute2)"
                                 % tool)
        base = "benchlink-%d-" % os.getpid()
        self.names = {k: base + k for k in ("client", "server", "middle")}
        self.client = ["ip", "netns", "exec", self.names["client"]]
        self.server = ["ip", "netns", "exec", self.names["server"]]
        self.middle = ["ip", "netns", "exec", self.names["middle"]]
        self.client_ip, self.server_ip = CLIENT_IP, SERVER_IP
        self.dir = tempfile.mkdtemp(prefix="benchlink-")
        self.sock = os.path.join(self.dir, "hub")
        self.switch = None
        self.filter = None
        self.delay_ms = None
        self.pin = ["taskset", "-c", ",".join(str(c) for c in relay_cpus)] if relay_cpus and shutil.which("taskset") else []
        try:
            self._build()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _build(self):
        n = self.names
        for name in n.values():
            run("ip", "netns", "add", name)
        m = n["middle"]
        for side, ns, ip in (("c", n["client"], CLIENT_IP), ("s", n["server"], SERVER_IP)):
            run("ip", "-n", m, "link", "add", "br" + side, "type", "bridge")
            run("ip", "-n", m, "tuntap", "add", "tap" + side, "mode", "tap")
            run("ip", "-n", m, "link", "set", "tap" + side, "master", "br" + side)
            run("ip", "link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", "v" + side, "netns", m)
            run("ip", "-n", m, "link", "set", "v" + side, "master", "br" + side)
            for dev in ("br", "tap", "v"):
                run("ip", "-n", m, "link", "set", dev + side, "up")
            run("ip", "-n", ns, "addr", "add", ip + "/24", "dev", "eth0")
            run("ip", "-n", ns, "link", "set", "eth0", "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
        mac = {}
        for k in ("client", "server"):
            out = subprocess.run(["ip", "-n", n[k], "-o", "link", "show", "eth0"], check=True,
                                 capture_output=True, text=True).stdout
            mac[k] = out.split("link/ether", 1)[1].split()[0]
        run("ip", "-n", n["client"], "neigh", "replace", SERVER_IP, "lladdr", mac["server"],
            "dev", "eth0", "nud", "permanent")
        run("ip", "-n", n["server"], "neigh", "replace", CLIENT_IP, "lladdr", mac["client"],
            "dev", "eth0", "nud", "permanent")
        pidfile = os.path.join(self.dir, "switch.pid")
        run(*self.middle, *self.pin, "vde_switch", "--daemon", "--hub", "--tap", "tapc", "--sock", self.sock,
            "--pidfile", pidfile)
        for _ in range(100):
            if os.path.exists(pidfile) and os.path.getsize(pidfile) > 0:
                break
            time.sleep(0.05)
        with open(pidfile) as f:
            self.switch = int(f.read().split()[0])

    def set_delay(self, ms):
        """Restarts the wire with `ms` milliseconds of delay in each direction."""
        self._stop_filter()
        # wirefilter reads commands from its standard input and ends at its
        # end: a sleeping writer keeps it open.
        self.filter = subprocess.Popen(
            self.middle + self.pin + ["sh", "-c", "sleep infinity | exec wirefilter -v %s:tap://taps -d %d"
                           % (self.sock, ms)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.delay_ms = ms
        self._wait_connected()

    def _wait_connected(self):
        """Until a TCP handshake crosses the wire (a listener in the server
        namespace, a connect from the client namespace)."""
        probe = ("import socket,sys\n"
                 "for _ in range(200):\n"
                 "    try:\n"
                 "        socket.create_connection((sys.argv[1], 9), timeout=0.2).close(); sys.exit(0)\n"
                 "    except ConnectionRefusedError: sys.exit(0)\n"
                 "    except OSError: pass\n"
                 "sys.exit(1)\n")
        # Nothing listens on port 9: a refusal is the answer of the far side.
        subprocess.run(self.client + ["python3", "-c", probe, SERVER_IP], check=True)

    def round_trip_ms(self, port, count=20):
        """Median TCP handshake time from the client to a listener of the
        server namespace on `port`."""
        probe = ("import socket,sys,time,statistics\n"
                 "t=[]\n"
                 "for _ in range(%d):\n"
                 "    s=time.perf_counter(); socket.create_connection((sys.argv[1], int(sys.argv[2]))).close()\n"
                 "    t.append(time.perf_counter()-s); time.sleep(0.01)\n"
                 "print(statistics.median(t)*1e3)\n" % count)
        out = subprocess.run(self.client + ["python3", "-c", probe, SERVER_IP, str(port)], check=True,
                             capture_output=True, text=True).stdout
        return float(out)

    def _stop_filter(self):
        if self.filter is not None:
            try:
                os.killpg(self.filter.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.filter.wait()
            self.filter = None

    def close(self):
        self._stop_filter()
        if self.switch:
            try:
                os.kill(self.switch, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.switch = None
        for name in self.names.values():
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)
