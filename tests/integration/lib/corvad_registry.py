"""corvad's session registry as the tests and tools read and write it.

The registry (/var/run/corvadutmp under the server's root) is a sequence of
336-byte records, no header: in_use (1 byte; IN_USE while the session is
logged in, FREE once it has ended), 3 bytes reserved, the session's pid
(signed 32 bits), the login name (65 bytes, NUL-padded), the client's host
name (256 bytes, NUL-padded, not terminated when it fills the field), 3
bytes reserved, and the login time (signed 32-bit seconds since the epoch;
the logout time in a freed record).  Numbers are in the byte order of the
host the server runs on: big-endian when GW_TARGET_BYTE_ORDER is "big" (the
mips build under emulation), else this host's.

    for r in corvad_registry.read(srv.path(corvad_registry.PATH)):
        if r.in_use == corvad_registry.IN_USE:
            print(r.pid, r.user, r.host, r.login_time)
"""
import collections
import os
import struct

PATH = "/var/run/corvadutmp"
RECORD_SIZE = 336

# Values of in_use.
FREE = 0
IN_USE = 1

_ORDER = ">" if os.environ.get("GW_TARGET_BYTE_ORDER") == "big" else "="
_LAYOUT = struct.Struct(_ORDER + "B3xi65s256s3xi")
assert _LAYOUT.size == RECORD_SIZE


class Record(collections.namedtuple("Record", "in_use pid username hostname login_time")):
    """One record; `username` and `hostname` are the raw NUL-padded fields,
    `user` and `host` their text up to the first NUL."""
    __slots__ = ()

    @property
    def user(self):
        return self.username.split(b"\0")[0].decode("latin-1")

    @property
    def host(self):
        return self.hostname.split(b"\0")[0].decode("latin-1")

    def pack(self):
        return _LAYOUT.pack(self.in_use, self.pid, self.username, self.hostname, self.login_time)


def record(in_use, pid, user="", host="", login_time=0):
    """A record with the given fields (names as text or bytes)."""
    enc = lambda s: s.encode("latin-1") if isinstance(s, str) else s
    return Record(in_use, pid, enc(user).ljust(65, b"\0"), enc(host).ljust(256, b"\0"), login_time)


def decode(data):
    """The whole records in `data`; a record being appended while the file
    was read (a partial one at the end) is left out."""
    return [Record(*_LAYOUT.unpack_from(data, at))
            for at in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE)]


def read(path):
    """The records of the registry file at `path`; none when it does not
    exist."""
    try:
        with open(path, "rb") as f:
            return decode(f.read())
    except FileNotFoundError:
        return []


def write(path, records):
    """Replaces the registry file's contents with `records`."""
    with open(path, "wb") as f:
        f.write(b"".join(r.pack() for r in records))
