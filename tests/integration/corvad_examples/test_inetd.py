"""corvad started by openbsd-inetd from the shipped inetd lines, unchanged
but for the service port and the program's path in this build.  The
BusyBox inetd line has the same format and is run the same way (Debian's
BusyBox has no inetd)."""
import ftplib
import os
import subprocess

import pytest

from conftest import example
from corvad_server import CORVAD, free_port, listening, wait_until

INETD = "/usr/sbin/inetd"


def service_lines(name, port):
    """The example's service lines with the port for the service name and this
    build's corvad for /usr/sbin/corvad."""
    lines = []
    for line in example(name).splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        assert fields[:6] == ["ftp", "stream", fields[2], "nowait", "root", "/usr/sbin/corvad"], line
        assert fields[6:] == ["corvad -i"], line
        fields[0], fields[5] = str(port), CORVAD
        lines.append("\t".join(fields))
    return lines


@pytest.mark.parametrize("name,hosts", [("inetd.conf", ["127.0.0.1", "::1"]),
                                        ("inetd.conf.busybox", ["127.0.0.1"])])
def test_sessions_from_the_example_inetd_lines(installed, tmp_path, name, hosts):
    port = free_port()
    conf = os.path.join(str(tmp_path), "inetd.conf")
    with open(conf, "w") as f:
        f.write("\n".join(service_lines(name, port)) + "\n")
    # -d: in the foreground; -E: the environment reaches corvad (the
    # sanitizer's report files).
    inetd = subprocess.Popen([INETD, "-d", "-E", conf], env=installed.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        tables = ["/proc/net/tcp6" if ":" in h else "/proc/net/tcp" for h in hosts]
        assert wait_until(lambda: all(listening(port, (t,)) for t in tables) or inetd.poll() is not None)
        assert inetd.poll() is None
        for host in hosts:
            # The greeting names the server's own address.
            assert installed.use_the_stick(port, host) == "220 USB storage at %s" % host
        # A wrong password is refused.
        f = ftplib.FTP()
        f.connect("127.0.0.1", port, timeout=5)
        with pytest.raises(ftplib.error_temp, match="421 Authentication incorrect"):
            f.login("family", "wrong")
        f.close()
    finally:
        inetd.terminate()
        inetd.wait(5)
    # Each session ended in order: one "quit" entry per connection.
    def quits():
        try:
            with open("/var/corvad.status", "rb") as f:
                return sum(l.endswith(b" 1 0 quit") for l in f.read().splitlines())
        except FileNotFoundError:
            return 0
    assert wait_until(lambda: quits() == len(hosts) + 1)
