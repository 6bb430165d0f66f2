"""A client of tessard's System V message queues: AT command requests, replies and voice events.

Records follow the daemon's layout: the platform's `long` message type, then
the message text, where a documented byte offset N (N >= 4) of a message is
offset N - 4 of its text.  Integers are in host byte order.

Command line (GATEWAY_ROOT names the gateway root; the daemon's pid is read
from its pid file):

    python3 msgqueue.py send 'AT+CSQ' '+CSQ'   # request type 0, print the reply
    python3 msgqueue.py query 2                # report query of kind 2
    python3 msgqueue.py events                 # print voice events until ^C
"""
import ctypes
import ctypes.util
import errno
import os
import signal
import struct
import sys
import time

IPC_CREAT = 0o1000
IPC_NOWAIT = 0o4000
IPC_RMID = 0
MSG_NOERROR = 0o10000

SIG_REQUEST = 41   # a request was posted
SIG_POLL = 42      # poll the card now

MSG_CLIENT_TYPE = 5
MSG_EVENT_RESULT_TYPE = 8

LONG_SIZE = ctypes.sizeof(ctypes.c_long)

# The command record after its message type: 2188 bytes of text.
RECORD_TEXT = 2188
# Request view (text offsets; record offset = text offset + 4).
_REQUEST = struct.Struct("=7i512s100s")          # pid .. time-out, command, match
# Response view from record offset 32: status, match copy, text, pad, trailing.
RSP_OFFSET = 28
_RESPONSE = struct.Struct("=i100s2049s3xi")
assert _REQUEST.size == 640 and RSP_OFFSET + _RESPONSE.size == RECORD_TEXT

EVENT_TEXT = 252   # the voice event message after its type

STATUS_NAMES = {0: "DEVICE_GONE", 1: "TIMEOUT", 2: "OK", 3: "CME_ERROR", 4: "CMS_ERROR",
                5: "ERROR", 6: "NO_CARRIER", 7: "NO_ANSWER", 8: "NOT_SUPPORTED",
                9: "TOO_MANY_PARAMS"}

_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
_libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
_libc.ftok.restype = ctypes.c_int
_libc.msgget.argtypes = [ctypes.c_int, ctypes.c_int]
_libc.msgsnd.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
_libc.msgrcv.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_long, ctypes.c_int]
_libc.msgrcv.restype = ctypes.c_ssize_t
_libc.msgctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]


def _check(rc, what):
    if rc < 0:
        e = ctypes.get_errno()
        raise OSError(e, "%s: %s" % (what, os.strerror(e)))
    return rc


def root_path(path, root=None):
    """The documented path under the gateway root (GATEWAY_ROOT by default)."""
    root = os.environ.get("GATEWAY_ROOT", "") if root is None else root
    return root.rstrip("/") + path if root else path


def queue_key(project, root=None):
    return _check(_libc.ftok(root_path("/bin", root).encode(), ord(project)), "ftok")


def open_queue(project, root=None, create=False):
    """The id of tessard's queue 't', 'r', 's' or 'v'."""
    flags = (IPC_CREAT | 0o660) if create else 0
    return _check(_libc.msgget(queue_key(project, root), flags), "msgget")


def queue_exists(project, root=None):
    try:
        open_queue(project, root)
        return True
    except OSError:
        return False


def queue_count(qid):
    """Messages waiting in the queue (msg_qnum of IPC_STAT), without taking any."""
    if LONG_SIZE != 8:
        raise NotImplementedError("queue_count reads the 64-bit host's struct msqid_ds")
    buf = ctypes.create_string_buffer(256)
    _check(_libc.msgctl(qid, 2, buf), "msgctl")   # IPC_STAT
    # glibc x86-64: struct ipc_perm (48 bytes), msg_stime, msg_rtime,
    # msg_ctime, __msg_cbytes, then msg_qnum.
    return struct.unpack_from("=Q", buf, 48 + 4 * 8)[0]


def _msqid_ds(qid):
    if LONG_SIZE != 8:
        raise NotImplementedError("the 64-bit host's struct msqid_ds only")
    buf = ctypes.create_string_buffer(256)
    _check(_libc.msgctl(qid, 2, buf), "msgctl")   # IPC_STAT
    return buf


# glibc x86-64 struct msqid_ds: struct ipc_perm (48 bytes), msg_stime,
# msg_rtime, msg_ctime, __msg_cbytes, msg_qnum, msg_qbytes.
_QBYTES_OFFSET = 48 + 5 * 8


def queue_bytes(qid):
    """The queue's capacity in bytes (msg_qbytes)."""
    return struct.unpack_from("=Q", _msqid_ds(qid), _QBYTES_OFFSET)[0]


def set_queue_bytes(qid, size):
    """Sets the queue's capacity (IPC_SET of msg_qbytes; root may raise it)."""
    buf = _msqid_ds(qid)
    struct.pack_into("=Q", buf, _QBYTES_OFFSET, size)
    _check(_libc.msgctl(qid, 1, buf), "msgctl")   # IPC_SET


def fill_queue(qid, size):
    """Sends messages of `size` text bytes until the queue is full; how many."""
    count = 0
    while True:
        try:
            send_raw(qid, 99, bytes(size), wait=False)
        except OSError as e:
            if e.errno != errno.EAGAIN:
                raise
            return count
        count += 1


def send_raw(qid, msg_type, text, wait=True):
    """Sends one message of the given type and text bytes."""
    buf = ctypes.create_string_buffer(LONG_SIZE + len(text))
    struct.pack_into("=l", buf, 0, msg_type)
    ctypes.memmove(ctypes.addressof(buf) + LONG_SIZE, text, len(text))
    _check(_libc.msgsnd(qid, buf, len(text), 0 if wait else IPC_NOWAIT), "msgsnd")


def receive_raw(qid, size, msg_type=0, timeout=5.0):
    """(type, text) of the next message, waiting at most `timeout` seconds;
    None when none came."""
    buf = ctypes.create_string_buffer(LONG_SIZE + size)
    deadline = time.monotonic() + timeout
    while True:
        n = _libc.msgrcv(qid, buf, size, msg_type, IPC_NOWAIT | MSG_NOERROR)
        if n >= 0:
            return struct.unpack_from("=l", buf, 0)[0], buf.raw[LONG_SIZE:LONG_SIZE + n]
        e = ctypes.get_errno()
        if e not in (errno.ENOMSG, errno.EINTR):
            raise OSError(e, "msgrcv: %s" % os.strerror(e))
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.005)


def remove_queue(qid):
    _check(_libc.msgctl(qid, IPC_RMID, None), "msgctl")


def _cstr(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


class Reply:
    """The fields of a command record as the daemon returned it."""

    def __init__(self, msg_type, text):
        self.msg_type = msg_type
        self.raw = text
        self.woken = None      # set by Client.request(wake=True)
        (self.pid, self.req_type, self.query_index, self.reserved, self.seq, self.file_mode,
         self.timeout, cmd, match) = _REQUEST.unpack_from(text, 0)
        self.command = _cstr(cmd)
        self.match = _cstr(match)
        self.status, match_copy, rsp, self.trailing = _RESPONSE.unpack_from(text, RSP_OFFSET)
        self.match_copy = _cstr(match_copy)
        self.text = _cstr(rsp)

    @property
    def status_name(self):
        return STATUS_NAMES.get(self.status, str(self.status))

    def __repr__(self):
        return "Reply(status=%s, text=%r)" % (self.status_name, self.text)


def pack_request(command, match="", req_type=0, pid=0, query_index=0, seq=0, file_mode=0,
                 timeout=3, response=None):
    """The text of a command record (everything after the message type)."""
    text = bytearray(RECORD_TEXT)
    _REQUEST.pack_into(text, 0, pid, req_type, query_index, 0, seq, file_mode, timeout,
                       command.encode("latin-1") if isinstance(command, str) else command,
                       match.encode("latin-1") if isinstance(match, str) else match)
    if response is not None:
        # A response view carried by the request (report store): status,
        # match copy, text.
        status, match_copy, rsp = response
        _RESPONSE.pack_into(text, RSP_OFFSET, status, match_copy.encode("latin-1"),
                            rsp.encode("latin-1"), 0)
    return bytes(text)


class Event:
    """A voice event: its type and the payload bytes by documented offset."""

    def __init__(self, msg_type, text):
        self.type = msg_type
        self.text = text

    def byte(self, offset):
        return self.text[offset - 4]

    def __repr__(self):
        return "Event(type=%d, bytes4..12=%s)" % (self.type, list(self.text[:9]))


class _Wakeups:
    """Counts SIGUSR2 deliveries (the daemon's wake-up after a reply)."""
    count = 0
    installed = False

    @classmethod
    def install(cls):
        if not cls.installed:
            def handler(signum, frame):
                cls.count += 1
            signal.signal(signal.SIGUSR2, handler)
            cls.installed = True


class Client:
    """Posts requests to a running tessard and collects its replies and events."""

    def __init__(self, root=None, daemon_pid=None):
        self.root = root
        self.daemon_pid = daemon_pid

    def pid(self):
        if self.daemon_pid:
            return self.daemon_pid
        with open(root_path("/var/at/tessa.pid", self.root)) as f:
            return int(f.read().strip())

    def queue(self, project):
        return open_queue(project, self.root)

    def post(self, text, msg_type=MSG_CLIENT_TYPE, signal_daemon=True):
        send_raw(self.queue("r"), msg_type, text, wait=False)
        if signal_daemon:
            os.kill(self.pid(), SIG_REQUEST)

    def reply(self, timeout=10.0):
        got = receive_raw(self.queue("s"), RECORD_TEXT, 0, timeout)
        return Reply(*got) if got else None

    def request(self, command, match="", timeout_ticks=3, wait=None, wake=False,
                msg_type=MSG_CLIENT_TYPE, **fields):
        """Sends one request and returns its Reply (None when none came within
        `wait` seconds, by default the command's time-out plus a margin).  With
        wake=True the request names this process, and the SIGUSR2 that follows
        the reply is awaited too (Reply.woken)."""
        if wake:
            _Wakeups.install()
            fields["pid"] = os.getpid()
        before = _Wakeups.count
        self.post(pack_request(command, match, timeout=timeout_ticks, **fields), msg_type)
        if wait is None:
            wait = (30 if timeout_ticks == 0 else timeout_ticks) + 10
        reply = self.reply(wait)
        if reply is not None and wake:
            deadline = time.monotonic() + 5
            while _Wakeups.count == before and time.monotonic() < deadline:
                time.sleep(0.01)
            reply.woken = _Wakeups.count > before
        return reply

    def event(self, msg_type=0, timeout=10.0):
        got = receive_raw(self.queue("v"), EVENT_TEXT, msg_type, timeout)
        return Event(*got) if got else None

    def drain_events(self):
        events = []
        while True:
            ev = self.event(timeout=0)
            if ev is None:
                return events
            events.append(ev)


def main(argv):
    client = Client()
    if len(argv) >= 2 and argv[0] == "send":
        reply = client.request(argv[1], argv[2] if len(argv) > 2 else "",
                               timeout_ticks=int(argv[3]) if len(argv) > 3 else 3)
        if reply is None:
            print("no reply")
            return 1
        print("status %d (%s)\n%s" % (reply.status, reply.status_name, reply.text))
        return 0
    if len(argv) == 2 and argv[0] == "query":
        reply = client.request("", "", req_type=2, query_index=int(argv[1]))
        print(reply)
        return 0 if reply else 1
    if argv == ["events"]:
        try:
            while True:
                ev = client.event(timeout=3600)
                if ev:
                    print(ev, flush=True)
        except KeyboardInterrupt:  # Ctrl-C is how it is stopped
            return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except OSError as e:  # no daemon (queues or pid file missing) under this GATEWAY_ROOT
        sys.exit("%s: %s" % (os.path.basename(sys.argv[0]), e))
