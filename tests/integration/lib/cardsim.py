"""A simulated 3G data card on real pseudo-terminals, for tests and workstation runs of tessard.

The card's serial ports are pseudo-terminals whose slaves appear as
$ROOT/dev/ttyUSBn (symbolic links); the card driver's files /proc/UsbModem and
/proc/proc_user_umts are written under $ROOT for the chosen card kind.  The
card answers AT commands from its rules (a script of command = response lines,
then built-in answers for the set-up and poll commands of its kind), logs every
command it receives, and obeys text commands on a Unix control socket:

    inject TEXT          send "\\r\\nTEXT\\r\\n" unsolicited on the AT port
    raw TEXT             send TEXT's bytes exactly (escapes \\r \\n \\t \\\\ \\xHH)
    rule CMD = RESP      answer CMD (exact, or a prefix when it ends in '*') with
                         RESP: lines split at \\n, each sent as \\r\\nLINE\\r\\n;
                         "raw:BYTES" sends the bytes exactly; empty: no answer
    once CMD = RESP      the same, used up by its first match
    script FILE          add the rules of FILE (one "CMD = RESP" a line, # comments)
    clear                drop every rule added by script, rule or once
    silent on|off        read and log commands but answer nothing, echo nothing
    echo on|off          the card's command echo (ATE0/ATE1 switch it too)
    split N [MS]         send output in pieces of N bytes, MS ms apart (0: whole)
    delay MS             wait MS ms before each answer
    pin on CODE [TRIES]  the SIM asks for its PIN; pin off: it does not
    service ready|nosrv|nosim   what the status commands report
    unplug / replug      remove / re-create the ports and the driver files
    termios              report the AT port's terminal modes (iflag oflag lflag)
    reading off|on       off: stop reading the AT port and fill its buffer, so the
                         daemon's writes block; on: discard what waits, read again
    unread               report the bytes sent on the AT port that the daemon has
                         not read yet ("ok N")
    status               report plugged, echo, silent, pin and service
    call in NUMBER       an incoming call: RING and +CLIP; ATA answers it (OK, then ^CONN)
    call out NUMBER      a call the card places: ^ORIG, ^CONF, then ^CONN
    call end [CAUSE]     the call ends: ^CEND with its duration, end status 104, CAUSE (16)
    sms [MEM]            a short message arrives in MEM (SM): +CMTI, and ^SMMEMFULL
                         when that fills the storage (AT+CPMS? reports it)
    storage USED TOTAL   the SIM message storage's count and capacity
    flow on [S [UP DOWN]]   a ^DSFLOWRPT every S seconds (2) with UP/DOWN bytes/s
    flow off             no more ^DSFLOWRPT
    burst N TEXT         send TEXT as N unsolicited lines at once
    quit                 remove everything and exit

Every control command is answered with one line, "ok ..." or "error: ...".
"""
import argparse
import errno
import fcntl
import os
import select
import signal
import socket
import sys
import termios
import time

# Card kinds: the driver's card list, whether the driver knows the port map,
# and the answers that tell the kinds apart.
KINDS = {
    "qelmar": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:Qelmar Technologies\nProduct:E1750 HSPA USB Modem\n",
        "map": True,
        "model": "E1750",
    },
    "qelmar-cdma": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:Qelmar Technologies\nProduct:EC1261 CDMA USB Modem\n",
        "map": True,
        "model": "EC1261",
    },
    "zte-mf": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:ZTE Corporation\nProduct:MF636 USB Modem\n",
        "map": True,
        "model": "MF636",
    },
    "zte-hspa": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:ZTE Corporation\nProduct:HSPA USB Modem\n",
        "map": True,
        "model": "HSPA USB MODEM",
    },
    "bandluxe": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:Bandluxe\nProduct:C270 HSDPA USB Modem\n",
        "map": True,
        "model": "C270",
    },
    "tdscdma": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:Leadcore\nProduct:TD-SCDMA LC6311\n",
        "map": True,
        "model": "LC6311",
    },
    # A card the driver lists but whose ports it does not know: the daemon
    # finds them with its port probe (AT^GETPORTMODE).
    "unknown": {
        "usbmodem": "Usb-Serial Port Num:3\nVendor:Qelmar Technologies\nProduct:E3131 HSPA USB Modem\n",
        "map": False,
        "model": "E3131",
    },
}

ROLES = ("modem", "voice", "pcui")

IMEI = "356789012345678"
DSN = "80A1B2C3"


def unescape(text):
    """Bytes of a control or script text: \\r \\n \\t \\\\ \\" and \\xHH."""
    out = bytearray()
    i = 0
    raw = text.encode("latin-1", "replace")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = chr(raw[i + 1])
            if n in "rnt\\\"":
                out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"'}[n]
                i += 2
                continue
            if n == "x" and i + 3 < len(raw):
                try:
                    out.append(int(raw[i + 2:i + 4], 16))
                    i += 4
                    continue
                except ValueError:
                    pass
        out.append(c)
        i += 1
    return bytes(out)


def frame(lines):
    """The card's verbose result format: each line as CR LF text CR LF."""
    return b"".join(b"\r\n" + line + b"\r\n" for line in lines)


class Rule:
    def __init__(self, pattern, response, once=False):
        self.pattern = pattern.strip().upper()
        self.response = response
        self.once = once

    def matches(self, cmd):
        if self.pattern.endswith("*"):
            return cmd.upper().startswith(self.pattern[:-1])
        return cmd.upper() == self.pattern

    def answer(self):
        if self.response.startswith("raw:"):
            return unescape(self.response[4:])
        if self.response == "":
            return b""
        return frame(unescape(self.response).split(b"\n"))


def parse_rule(text, once=False):
    """"CMD = RESP" (an empty CMD, "= RESP", is the bare line end)."""
    if text.startswith("= ") or text == "=":
        return Rule("", text[2:], once)
    cmd, sep, resp = text.partition(" = ")
    if not sep:
        if text.endswith(" ="):
            return Rule(text[:-2], "", once)
        raise ValueError("rule needs 'CMD = RESP'")
    return Rule(cmd, resp, once)


class Port:
    """One serial port of the card: a pseudo-terminal and its link under dev/."""

    def __init__(self, root, number):
        self.number = number
        self.name = "ttyUSB%d" % number
        self.link = os.path.join(root, "dev", self.name)
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        os.set_inheritable(self.master, False)
        os.set_inheritable(self.slave, False)
        target = os.ttyname(self.slave)
        try:
            os.unlink(self.link)
        except FileNotFoundError:
            pass
        os.symlink(target, self.link)
        self.inbuf = b""
        self.out = []          # (due time, bytes) in order
        self.pdu_pending = False
        self.pdu_pending_kind = "+CMGS"
        self.after_pdu = False
        self.reading = True

    def close(self):
        try:
            os.unlink(self.link)
        except FileNotFoundError:
            pass
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def stop_reading(self):
        """Stops reading and fills the port's buffer towards the card (the
        simulator holds the terminal's other side too), so that the next
        write to the port blocks."""
        self.reading = False
        self.filled = 0
        os.set_blocking(self.slave, False)
        try:
            # The terminal moves bytes on to the reading side in the
            # background, which makes room again, and a small write may still
            # find room where a large one does not: full means no room even
            # for one byte for a while.
            for size in (4096, 256, 1):
                full_since = None
                while full_since is None or time.monotonic() - full_since < 0.1:
                    try:
                        self.filled += os.write(self.slave, b"\x1b" * size)
                        full_since = None
                    except BlockingIOError:
                        if full_since is None:
                            full_since = time.monotonic()
                        time.sleep(0.01)
        finally:
            os.set_blocking(self.slave, True)

    def start_reading(self):
        """Throws away the filler and whatever was written meanwhile."""
        try:
            while os.read(self.master, 65536):
                pass
        except (BlockingIOError, OSError):
            pass
        self.inbuf = b""
        self.reading = True

    def unread(self):
        """Bytes on their way to the daemon: queued here or waiting in the port."""
        waiting = fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0")
        return sum(len(data) for _, data in self.out) + int.from_bytes(waiting, sys.byteorder)

    def echoing_tty(self):
        """True while the terminal itself echoes input (the daemon has not yet
        put the port into raw mode): then blank lines are not commands."""
        try:
            return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)
        except termios.error:
            return True


class Card:
    def __init__(self, root, kind, base, log_path, echo=True):
        self.root = root
        self.kind = kind
        self.info = KINDS[kind]
        self.base = base
        self.log = open(log_path, "a", buffering=1)
        self.echo = echo
        self.initial_echo = echo
        self.silent = False
        self.split = 0
        self.split_ms = 50
        self.delay_ms = 0
        self.pin_code = None
        self.pin_tries = 3
        self.service = "ready"
        self.rules = []
        self.ports = []
        self.sms_index = 0
        self.plugged = False
        self.call = None            # None, "ringing" or "active"
        self.call_start = 0.0
        self.sms_used = 0
        self.sms_total = 20
        self.flow_period = 0.0      # seconds between ^DSFLOWRPT lines
        self.flow_rates = (0, 0)
        self.flow_totals = [0, 0, 0]  # connection seconds, bytes sent, bytes received
        self.flow_due = None        # when the next ^DSFLOWRPT is due; None: off

    # --- driver files and ports -------------------------------------------

    def proc(self, name):
        return os.path.join(self.root, "proc", name)

    def port_number(self, role):
        return self.base + ROLES.index(role)

    def plug(self):
        self.ports = [Port(self.root, self.port_number(role)) for role in ROLES]
        with open(self.proc("UsbModem"), "w") as f:
            f.write(self.info["usbmodem"])
        with open(self.proc("proc_user_umts"), "w") as f:
            if self.info["map"]:
                f.write("".join("%s:ttyUSB%d\n" % (role, self.port_number(role)) for role in ROLES))
        self.echo = self.initial_echo
        self.plugged = True

    def unplug(self):
        # The driver's files go before the ports close, as when the kernel
        # drops the device: a daemon that notices the dead port and then reads
        # the card list must find no card.
        for name in ("UsbModem", "proc_user_umts"):
            try:
                os.unlink(self.proc(name))
            except FileNotFoundError:
                pass
        for port in self.ports:
            port.close()
        self.ports = []
        self.plugged = False

    def at_port(self):
        for port in self.ports:
            if port.number == self.port_number("pcui"):
                return port
        return None

    # --- output -------------------------------------------------------------

    def send(self, port, data, delay_ms=0):
        if not data:
            return
        due = time.monotonic() + delay_ms / 1000.0
        if port.out:
            due = max(due, port.out[-1][0])
        if self.split > 0:
            for i in range(0, len(data), self.split):
                port.out.append((due, data[i:i + self.split]))
                due += self.split_ms / 1000.0
        else:
            port.out.append((due, data))

    def flush(self, port, now):
        while port.out and port.out[0][0] <= now:
            due, data = port.out[0]
            try:
                n = os.write(port.master, data)
            except BlockingIOError:
                return
            except OSError:
                port.out.clear()
                return
            if n < len(data):
                port.out[0] = (due, data[n:])
                return
            port.out.pop(0)

    # --- commands -------------------------------------------------------------

    def receive(self, port, data):
        for line in self.lines(port, data):
            if self.silent:
                self.log_cmd(port, line)
                continue
            # The echo repeats command lines only, and not into a terminal that
            # still echoes itself (not yet in raw mode): it would hand the echo
            # back as a new command, for ever.
            if self.echo and not port.echoing_tty():
                self.send(port, line.encode("latin-1") + b"\r")
            if port.pdu_pending:
                port.pdu_pending = False
                port.after_pdu = True
                self.log_cmd(port, "PDU " + line.rstrip("\x1a"))
                self.sms_index += 1
                result = port.pdu_pending_kind.encode() + b": %d" % self.sms_index
                self.send(port, frame([result, b"OK"]), self.delay_ms)
                continue
            if line == "" and port.after_pdu:
                port.after_pdu = False    # the line end after a Ctrl-Z
                continue
            port.after_pdu = False
            self.log_cmd(port, line)
            self.send(port, self.answer(port, line), self.delay_ms)

    def lines(self, port, data):
        """Complete command lines (ended by CR; a PDU also by Ctrl-Z), taken
        one at a time so that a command's answer can make the next line a PDU."""
        port.inbuf += data
        if len(port.inbuf) > 4096:
            port.inbuf = port.inbuf[-4096:]
        while True:
            cut = [i for i in (port.inbuf.find(b"\r"), port.inbuf.find(b"\x1a")) if i >= 0]
            if not cut:
                return
            end = min(cut)
            line = port.inbuf[:end].replace(b"\n", b"").decode("latin-1")
            port.inbuf = port.inbuf[end + 1:]
            if line.upper().startswith("AT") or port.pdu_pending:
                yield line
            elif line == "" and not port.echoing_tty():
                yield line

    def log_cmd(self, port, line):
        self.log.write("%s %s\n" % (port.name, line))

    def answer(self, port, cmd):
        for rule in self.rules:
            if rule.matches(cmd):
                if rule.once:
                    self.rules.remove(rule)
                return rule.answer()
        up = cmd.strip().upper()
        for head in ("AT+CMGS=", "AT+CMGW"):
            if up.startswith(head):
                # The PDU or text follows on the next line, after the prompt.
                port.pdu_pending = True
                port.pdu_pending_kind = head[2:7]
                return b"\r\n> "
        lines = self.builtin(port, cmd.strip())
        return frame([l.encode("latin-1") for l in lines]) if lines is not None else frame([b"ERROR"])

    def builtin(self, port, cmd):
        up = cmd.upper()
        model = self.info["model"]
        fixed = {
            "": ["OK"],
            "AT": ["OK"],
            "AT+CMEE=1": ["OK"],
            "AT+CLIP=1": ["OK"],
            "AT+COPS=3,2,,": ["OK"],
            "AT+CSQ": ["+CSQ: 20,99", "OK"],
            "AT^SYSCFG=2,2,3FFFFFFF,1,2": ["OK"],
            "AT^PREFMODE=8": ["OK"],
            "AT+CGMM": [model, "OK"],
            "ATI": ["Manufacturer: " + self.info["usbmodem"].split("Vendor:")[1].split("\n")[0],
                    "Model: " + model, "Revision: 11.608.12.02.21", "IMEI: " + IMEI,
                    "+GCAP: +CGSM,+DS,+ES", "OK"],
            "AT^DSN": ["^DSN:%s,0" % DSN, "OK"],
            "AT^GSN": ["^GSN:%s" % DSN, "OK"],
            "AT^GETPORTMODE": [self.portmode(), "OK"],
            "AT^GETPORTMODE?": [self.portmode(), "OK"],
        }
        if up in fixed:
            return fixed[up]
        if up in ("ATE0", "ATE1", "ATE"):
            self.echo = up != "ATE0"
            return ["OK"]
        if up.startswith("AT+CLVL="):
            return ["OK"]
        if up == "AT+CPMS?":
            row = '"SM",%d,%d' % (self.sms_used, self.sms_total)
            return ["+CPMS: %s,%s,%s" % (row, row, row), "OK"]
        if up == "ATA":
            return self.answer_call(port)
        return self.sim_answer(up) or self.status_answer(up)

    def portmode(self):
        return "^GETPORTMODE: TYPE: WCDMA: Qelmar,MDM:%d,DIAG:%d,PCUI:%d" % tuple(
            self.port_number(r) for r in ("modem", "voice", "pcui"))

    def sim_answer(self, up):
        locked = self.pin_code is not None
        if up == "AT+CPIN?":
            return ["+CPIN: SIM PIN" if locked else "+CPIN: READY", "OK"]
        if up == "AT^CPIN?":
            if locked:
                return ["^CPIN: SIM PIN,%d,10,%d,10,3" % (self.pin_tries, self.pin_tries), "OK"]
            return ["^CPIN: READY,,10,%d,10,3" % self.pin_tries, "OK"]
        if up in ("AT+ZPINPUK=?", "AT+PNNM?"):
            return ["%s: %d,10" % (up[2:].rstrip("=?"), self.pin_tries), "OK"]
        for head in ("AT+CPIN=", "AT^CPIN="):
            if up.startswith(head):
                given = up[len(head):].strip('"')
                if not locked:
                    return ["+CME ERROR: 3"]
                if self.pin_tries <= 0:
                    return ["+CME ERROR: 12"]
                if given == self.pin_code:
                    self.pin_code = None
                    return ["OK"]
                self.pin_tries -= 1
                return ["+CME ERROR: 16"]
        return None

    def status_answer(self, up):
        svc = self.service
        if up == "AT^SYSINFO":
            rows = {"ready": "2,3,0,5,1,,4", "nosrv": "0,0,0,0,1,,0", "nosim": "0,0,0,0,255,,0"}
            return ["^SYSINFO:" + rows[svc], "OK"]
        if up == "AT+ZPAS?":
            return ['+ZPAS: "HSDPA","CS_PS"' if svc == "ready" else '+ZPAS: "NO SERVICE","CS_PS"', "OK"]
        if up == "AT+SSND?":
            return ["+SSND: HSPA" if svc == "ready" else "+SSND: NO SERV", "OK"]
        if up == "AT$QCPINSTAT?":
            return ["$QCPINSTAT: " + ("ABSENT" if svc == "nosim" else "READY"), "OK"]
        if up == "AT$SYSMODE":
            return ["$SYSMODE: WCDMA" if svc == "ready" else "$SYSMODE: NO SERVICE", "OK"]
        return None

    # --- calls, messages and data-flow reports --------------------------------

    def unsolicited(self, *lines, delay_ms=0):
        port = self.at_port()
        if port is None:
            return "error: unplugged"
        self.send(port, frame([l.encode("latin-1") for l in lines]), delay_ms)
        return "ok"

    def answer_call(self, port):
        if self.call != "ringing":
            return ["NO CARRIER"]
        self.call = "active"
        self.call_start = time.monotonic()
        # The card confirms the command first, then reports the connection.
        self.send(port, frame([b"OK"]), self.delay_ms)
        self.send(port, frame([b"^CONN:1,0"]), self.delay_ms + 50)
        return []

    def call_control(self, arg):
        what, _, rest = arg.partition(" ")
        number = rest.strip().replace('"', "")
        if what == "in" and number:
            self.call = "ringing"
            return self.unsolicited("RING", '+CLIP: "%s",129,,,,0' % number)
        if what == "out" and number:
            self.call = "active"
            self.call_start = time.monotonic()
            self.unsolicited("^ORIG:1,0", "^CONF:1")
            return self.unsolicited("^CONN:1,0", delay_ms=300)
        if what == "end":
            cause = int(rest) if rest.strip() else 16
            duration = int(time.monotonic() - self.call_start) if self.call == "active" else 0
            self.call = None
            return self.unsolicited("^CEND:1,%d,104,%d" % (duration, cause))
        return "error: call in NUMBER | call out NUMBER | call end [CAUSE]"

    def sms_arrives(self, mem):
        self.sms_used += 1
        lines = ['+CMTI: "%s",%d' % (mem, self.sms_used)]
        if self.sms_used >= self.sms_total:
            lines.append('^SMMEMFULL:"%s"' % mem)
        return self.unsolicited(*lines)

    def flow_line(self):
        up, down = self.flow_rates
        secs, sent, recv = self.flow_totals
        return "^DSFLOWRPT:%08X,%08X,%08X,%016X,%016X,%08X,%08X" % (
            secs, up, down, sent, recv, 0x1F400, 0x3E800)

    def tick(self, now):
        # Periodic output: the data-flow report while it is on.
        if self.flow_due is None or now < self.flow_due:
            return
        period = self.flow_period
        self.flow_totals[0] += int(period)
        self.flow_totals[1] += int(self.flow_rates[0] * period)
        self.flow_totals[2] += int(self.flow_rates[1] * period)
        self.unsolicited(self.flow_line())
        self.flow_due = now + period

    def flow_control(self, arg):
        parts = arg.split()
        if parts == ["off"]:
            self.flow_due = None
            return "ok"
        if parts[:1] != ["on"] or len(parts) not in (1, 2, 4):
            return "error: flow on [SECONDS [UP DOWN]] | flow off"
        self.flow_period = float(parts[1]) if len(parts) > 1 else 2.0
        if self.flow_period <= 0:
            return "error: the period must be positive"
        if len(parts) == 4:
            self.flow_rates = (int(parts[2]), int(parts[3]))
        elif self.flow_rates == (0, 0):
            self.flow_rates = (2048, 150000)
        self.flow_due = time.monotonic()
        return "ok"

    # --- control ----------------------------------------------------------------

    def control(self, line):
        verb, _, arg = line.partition(" ")
        if verb == "inject":
            port = self.at_port()
            if port is None:
                return "error: unplugged"
            self.send(port, frame(unescape(arg).split(b"\n")))
        elif verb == "raw":
            port = self.at_port()
            if port is None:
                return "error: unplugged"
            self.send(port, unescape(arg))
        elif verb in ("rule", "once"):
            self.rules.insert(0, parse_rule(arg, verb == "once"))
        elif verb == "script":
            self.load_script(arg)
        elif verb == "clear":
            self.rules = []
        elif verb in ("silent", "echo"):
            if arg not in ("on", "off"):
                return "error: on or off"
            setattr(self, verb, arg == "on")
        elif verb == "split":
            parts = arg.split()
            self.split = int(parts[0])
            if len(parts) > 1:
                self.split_ms = int(parts[1])
        elif verb == "delay":
            self.delay_ms = int(arg)
        elif verb == "pin":
            parts = arg.split()
            if parts[:1] == ["on"] and len(parts) >= 2:
                self.pin_code = parts[1]
                self.pin_tries = int(parts[2]) if len(parts) > 2 else 3
            elif parts == ["off"]:
                self.pin_code = None
            else:
                return "error: pin on CODE [TRIES] | pin off"
        elif verb == "service":
            if arg not in ("ready", "nosrv", "nosim"):
                return "error: ready, nosrv or nosim"
            self.service = arg
        elif verb == "unplug":
            self.unplug()
        elif verb == "replug":
            if self.plugged:
                self.unplug()
            self.plug()
        elif verb == "call":
            return self.call_control(arg)
        elif verb == "sms":
            return self.sms_arrives(arg.strip() or "SM")
        elif verb == "storage":
            used, total = (int(x) for x in arg.split())
            self.sms_used, self.sms_total = used, total
        elif verb == "flow":
            return self.flow_control(arg)
        elif verb == "burst":
            count, _, text = arg.partition(" ")
            port = self.at_port()
            if port is None:
                return "error: unplugged"
            self.send(port, frame([unescape(text)]) * int(count))
        elif verb in ("reading", "unread"):
            port = self.at_port()
            if port is None:
                return "error: unplugged"
            if verb == "unread":
                return "ok %d" % port.unread()
            if arg not in ("on", "off"):
                return "error: on or off"
            if arg == "off":
                port.stop_reading()
                return "ok filled %d" % port.filled
            port.start_reading()
        elif verb == "termios":
            port = self.at_port()
            if port is None:
                return "error: unplugged"
            attrs = termios.tcgetattr(port.slave)
            return "ok iflag=%#x oflag=%#x lflag=%#x" % (attrs[0], attrs[1], attrs[3])
        elif verb == "status":
            return "ok plugged=%d echo=%d silent=%d pin=%s service=%s" % (
                self.plugged, self.echo, self.silent,
                "on" if self.pin_code is not None else "off", self.service)
        elif verb == "quit":
            raise SystemExit(0)
        else:
            return "error: unknown command %r" % verb
        return "ok"

    def load_script(self, path):
        rules = []
        with open(path) as f:
            for raw in f:
                line = raw.rstrip("\r\n")
                if line.strip() == "" or line.lstrip().startswith("#"):
                    continue
                rules.append(parse_rule(line))
        self.rules = rules + self.rules


def serve(card, control_path):
    """The simulator's loop: the card's ports, the control socket, timed output."""
    try:
        os.unlink(control_path)
    except FileNotFoundError:
        pass
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(control_path)
    listener.listen(8)
    clients = {}
    # Python runs a signal's handler only between two steps of the program:
    # a SIGTERM that comes just before select() would wait for the next
    # thing to read.  The signal also writes a byte to this pipe, which
    # select() watches, so it wakes and the handler runs.
    wake_r, wake_w = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(wake_w)
    try:
        while True:
            now = time.monotonic()
            card.tick(now)
            timeout = None if card.flow_due is None else max(0.0, card.flow_due - now)
            rlist = [listener, wake_r] + list(clients)
            wlist = []
            for port in card.ports:
                if port.reading:
                    rlist.append(port.master)
                if port.out:
                    if port.out[0][0] <= now:
                        wlist.append(port.master)
                    else:
                        wait = port.out[0][0] - now
                        timeout = wait if timeout is None else min(timeout, wait)
            readable, writable, _ = select.select(rlist, wlist, [], timeout)
            now = time.monotonic()
            if wake_r in readable:
                try:
                    while os.read(wake_r, 64):
                        pass
                except BlockingIOError:
                    pass
            for port in list(card.ports):
                if port.master in readable and port.reading:
                    try:
                        data = os.read(port.master, 4096)
                    except OSError as e:
                        if e.errno not in (errno.EIO, errno.EAGAIN):
                            raise
                        data = b""
                    if data:
                        card.receive(port, data)
                if port.master in writable or port.out:
                    card.flush(port, now)
            if listener in readable:
                conn, _ = listener.accept()
                clients[conn] = b""
            for conn in [c for c in clients if c in readable]:
                data = conn.recv(4096)
                if not data:
                    conn.close()
                    del clients[conn]
                    continue
                clients[conn] += data
                while b"\n" in clients[conn]:
                    line, _, rest = clients[conn].partition(b"\n")
                    clients[conn] = rest
                    try:
                        reply = card.control(line.decode("utf-8", "replace").rstrip("\r"))
                    except SystemExit:
                        conn.sendall(b"ok\n")
                        raise
                    except (ValueError, OSError, IndexError) as e:
                        reply = "error: %s" % e
                    conn.sendall(reply.encode() + b"\n")
    finally:
        signal.set_wakeup_fd(-1)
        os.close(wake_r)
        os.close(wake_w)
        card.unplug()
        listener.close()
        try:
            os.unlink(control_path)
        except FileNotFoundError:
            pass


class Control:
    """A client of a running simulator's control socket."""

    def __init__(self, path):
        self.path = path

    def __call__(self, command, timeout=10.0):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(self.path)
            s.sendall(command.encode() + b"\n")
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        text = reply.decode().strip()
        if not text.startswith("ok"):
            raise RuntimeError("cardsim %r: %s" % (command, text))
        return text


def read_log(path):
    """The commands the card received, as (port name, command) pairs."""
    try:
        with open(path, encoding="latin-1") as f:
            return [tuple(line.rstrip("\n").split(" ", 1)) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def main(argv=None):
    ap = argparse.ArgumentParser(description="Simulated 3G data card on pseudo-terminals.")
    ap.add_argument("--root", default=os.environ.get("GATEWAY_ROOT", ""),
                    help="the gateway root (default: $GATEWAY_ROOT)")
    ap.add_argument("--kind", default="qelmar", choices=sorted(KINDS))
    ap.add_argument("--base", type=int, default=0, help="number of the first ttyUSB port")
    ap.add_argument("--control", help="control socket (default: ROOT/cardsim.sock)")
    ap.add_argument("--log", help="command log (default: ROOT/cardsim.log)")
    ap.add_argument("--script", help="rules to load at start")
    ap.add_argument("--no-echo", action="store_true", help="start with the command echo off")
    ap.add_argument("--pin", help="the SIM asks for this PIN")
    ap.add_argument("--service", default="ready", choices=("ready", "nosrv", "nosim"))
    ap.add_argument("--ctl", metavar="COMMAND",
                    help="send one control command to the running simulator and print its reply")
    args = ap.parse_args(argv)
    if not args.root:
        ap.error("--root or GATEWAY_ROOT is needed (the simulator never writes the real /dev or /proc)")
    root = os.path.abspath(args.root)
    if args.ctl:
        try:
            print(Control(args.control or os.path.join(root, "cardsim.sock"))(args.ctl))
        except (OSError, RuntimeError) as e:
            print(e, file=sys.stderr)
            return 1
        return 0
    for d in ("dev", "proc"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    card = Card(root, args.kind, args.base, args.log or os.path.join(root, "cardsim.log"),
                echo=not args.no_echo)
    card.service = args.service
    if args.pin:
        card.pin_code = args.pin
    if args.script:
        card.load_script(args.script)
    card.plug()
    control = args.control or os.path.join(root, "cardsim.sock")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("cardsim: %s card, AT port %s, control %s" % (
        args.kind, card.at_port().link, control), flush=True)
    try:
        serve(card, control)
    except (SystemExit, KeyboardInterrupt):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
