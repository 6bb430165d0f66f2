"""A simulated data card on a real pseudo-terminal and the real tessard daemon around it.

The card answers scripted AT commands; the daemon runs with GATEWAY_ROOT at a
temporary tree, its voice events are read from the real System V queue.
"""
import ctypes
import os
import select
import signal
import subprocess
import threading
import time
import tty

import pytest

IPC_CREAT = 0o1000
IPC_NOWAIT = 0o4000
IPC_RMID = 0
SIG_REQUEST_POLL = 42

_libc = ctypes.CDLL(None, use_errno=True)
_libc.msgrcv.restype = ctypes.c_ssize_t
_libc.msgrcv.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_long,
                         ctypes.c_int]
_libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]


class _EventMsg(ctypes.Structure):
    _fields_ = [("mtype", ctypes.c_long), ("data", ctypes.c_ubyte * 252)]


def wait_for(check, timeout=8.0, step=0.05):
    """Polls `check` until it returns a true value or the time is up."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


# Card listings as the USB modem driver prints them.
USB_MODEM = {
    "qelmar": "Vendor:Qelmar Technologies\nProduct:E1750\nUsb-Serial Port Num:3\n",
    "zte": "Vendor:ZTE,Incorporated\nProduct:MF636\nUsb-Serial Port Num:4\n",
    "bandluxe": "Vendor:Bandluxe\nProduct:C120\nUsb-Serial Port Num:3\n",
    "none": "Usb-Serial Port Num:0\n",
}

IMEI = "351234567890123"
ATI_E1750 = ["Manufacturer: Qelmar Technologies", "Model: E1750", "Revision: 11.126.03.00.00",
             "IMEI: " + IMEI, "+GCAP: +CGSM,+DS,+ES"]

# Answers per card kind: command -> (data lines, final result).
SCRIPTS = {
    "qelmar": {
        "ATI": (ATI_E1750, "OK"),
        "AT^SYSINFO": (["^SYSINFO:2,3,0,5,1,,4"], "OK"),
        "AT^CPIN?": (["^CPIN: READY,,10,3,10,3"], "OK"),
    },
    "cdma": {
        "ATI": (["Manufacturer: Qelmar", "Model: EC1260", "Revision: 11.101.02.00.00",
                 "ESN: 0x8B2A3F10"], "OK"),
        "AT^DSN": ([], "ERROR"),
        "AT^GSN": ([], "ERROR"),
        "AT^SYSINFO": (["^SYSINFO:2,3,0,15,1,,0"], "OK"),
    },
    "zte": {
        "AT+CGMM": (["MF636"], "OK"),
        "ATI": (["Manufacturer: ZTE INCORPORATED", "Model: MF636", "Revision: BD_P673A2V1.0.0B09",
                 "IMEI: " + IMEI], "OK"),
        "AT+ZPAS?": (['+ZPAS: "HSDPA","CS_PS"'], "OK"),
        "AT$QCPINSTAT?": (["$QCPINSTAT: READY, UNKNOWN"], "OK"),
        "AT+CPIN?": (["+CPIN: READY"], "OK"),
    },
    "bandluxe": {
        "ATI": (["Manufacturer: Bandluxe", "Model: C120", "Revision: 1.0", "IMEI: " + IMEI],
                "OK"),
        "AT$SYSMODE": (["$SYSMODE:WCDMA"], "OK"),
    },
}

# Commands every card accepts.
COMMON_OK = {"AT", "ATE0", "AT+CMEE=1", "AT+CLIP=1", "AT+COPS=3,2,,",
             "AT^SYSCFG=2,2,3FFFFFFF,1,2", "AT^PREFMODE=8", ""}


class Card:
    """One simulated card: a pty whose slave is $ROOT/dev/ttyUSB<port>."""

    def __init__(self, root, kind, port=2):
        self.root = root
        self.port = port
        self.script = dict(SCRIPTS[kind])
        self.commands = []
        self.lock = threading.Lock()
        self.master, self.slave = os.openpty()
        # A USB serial port does not echo: the slave starts raw.
        tty.setraw(self.slave)
        self.link = os.path.join(root, "dev", "ttyUSB%d" % port)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def answer(self, cmd, lines, final="OK"):
        with self.lock:
            self.script[cmd] = (list(lines), final)

    def seen(self):
        with self.lock:
            return list(self.commands)

    def clear(self):
        with self.lock:
            self.commands.clear()

    def wait_command(self, cmd, timeout=8.0, start=0):
        return wait_for(lambda: cmd in self.seen()[start:], timeout)

    def _reply(self, cmd):
        with self.lock:
            self.commands.append(cmd)
            lines, final = self.script.get(cmd, (None, None))
        if lines is None:
            if cmd in COMMON_OK or cmd.startswith("AT^CPIN=") or cmd.startswith("AT+CPIN="):
                lines, final = [], "OK"
            else:
                lines, final = [], "ERROR"
        out = b"".join(b"\r\n" + line.encode() + b"\r\n" for line in lines)
        out += b"\r\n" + final.encode() + b"\r\n"
        os.write(self.master, out)

    def _serve(self):
        pending = b""
        while self.running:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.1)
                if not ready:
                    continue
                chunk = os.read(self.master, 1024)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while b"\r" in pending:
                line, pending = pending.split(b"\r", 1)
                try:
                    self._reply(line.strip(b"\n").decode(errors="replace"))
                except OSError:
                    return

    def unplug(self):
        self.running = False
        self.thread.join(2)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.close(self.master)
        os.close(self.slave)


class Gateway:
    """A temporary root with the driver files, and the daemon running on it."""

    def __init__(self, root, kind, port=2, port_map=True):
        self.root = str(root)
        for d in ("bin", "dev", "proc", "tmp", "var/at", "var/run"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        listing = "qelmar" if kind == "cdma" else kind
        self.write("/proc/UsbModem", USB_MODEM[listing])
        if port_map:
            self.write("/proc/proc_user_umts", "pcui:ttyUSB%d\n" % port)
        self.card = Card(self.root, kind, port)
        key = _libc.ftok(os.path.join(self.root, "bin").encode(), ord("v"))
        assert key != -1
        self.voice_q = _libc.msgget(key, IPC_CREAT | 0o660)
        assert self.voice_q >= 0
        self.events = []
        self.pid = None
        self.out_path = os.path.join(self.root, "tessard.out")

    def path(self, p):
        return self.root + p

    def write(self, p, text, mode="w"):
        with open(self.path(p), mode) as f:
            f.write(text)

    def read(self, p):
        try:
            with open(self.path(p), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return None

    def wait_file(self, p, text, timeout=8.0):
        return wait_for(lambda: self.read(p) == text, timeout)

    def wakeups(self):
        text = self.read("/var/bhal_monitor_wakeups") or ""
        return text.count("wakeup")

    def output(self):
        return self.read("/tessard.out") or ""

    def start(self):
        env = dict(os.environ, GATEWAY_ROOT=self.root)
        binary = os.path.join(os.environ["GW_BIN_DIR"], "tessard")
        with open(self.out_path, "ab") as out:
            subprocess.run([binary], env=env, stdout=out, stderr=out, stdin=subprocess.DEVNULL,
                           check=True, timeout=10)
        pid_text = wait_for(lambda: self.read("/var/at/tessa.pid"), 5)
        assert pid_text, "tessard wrote no pid file"
        self.pid = int(pid_text.split()[0])

    def signal(self, sig):
        os.kill(self.pid, sig)

    def poll_now(self):
        """Asks for a status poll with signal 42 and waits for its last command."""
        self.signal(SIG_REQUEST_POLL)

    def alive(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(") ", 1)[1][0] != "Z"
        except OSError:
            return False

    def stop(self):
        if self.pid and self.alive():
            self.signal(signal.SIGTERM)
            if not wait_for(lambda: not self.alive(), 5):
                self.signal(signal.SIGKILL)
                wait_for(lambda: not self.alive(), 2)
        if self.card.running:
            self.card.unplug()
        _libc.msgctl(self.voice_q, IPC_RMID, None)

    def take_events(self):
        while True:
            m = _EventMsg()
            n = _libc.msgrcv(self.voice_q, ctypes.byref(m), 252, 0, IPC_NOWAIT)
            if n < 0:
                return self.events
            self.events.append((m.mtype, bytes(m.data)))

    def wait_event(self, mtype, pred=lambda data: True, timeout=8.0, start=0):
        def found():
            return [d for t, d in self.take_events()[start:] if t == mtype and pred(d)]
        return wait_for(found, timeout)


@pytest.fixture
def gateway_factory(tmp_path):
    """Makes gateways for one test and stops their daemons after it."""
    made = []

    def make(kind, name="gw", **kw):
        gw = Gateway(tmp_path / name, kind, **kw)
        made.append(gw)
        return gw

    yield make
    for gw in made:
        gw.stop()


@pytest.fixture(scope="module")
def module_gateway(tmp_path_factory):
    """One gateway per module for tests that can share a running daemon."""
    made = []

    def make(kind, **kw):
        gw = Gateway(tmp_path_factory.mktemp(kind), kind, **kw)
        made.append(gw)
        return gw

    yield make
    for gw in made:
        gw.stop()
