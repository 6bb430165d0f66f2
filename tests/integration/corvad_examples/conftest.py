"""Fixtures of the tests that run corvad from the shipped examples (the
example configuration, the inetd lines and the init script), as an
integrator installs them: at the documented paths of the sandbox's /var,
without a root prefix."""
import ftplib
import os
import shutil
import signal

import pytest

import corvad_server

EXAMPLES = os.path.join(os.environ.get("GW_SOURCE_DIR", ""), "examples", "corvad")
USB = "/mnt/usb1_1"
# The gateway's own LAN address (br0), and a WAN-side address of the sandbox.
LAN = "192.0.2.1"
WAN = "198.51.100.7"
USER, PASSWORD = "family", "stick-pw"


def example(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


class Installed:
    """The example configuration at /var/corvad.conf with its user file and
    admission file, a USB stick directory, and the environment corvad runs
    in (the sanitizer's reports go to `dir`)."""

    def __init__(self, tmp_path):
        self.dir = str(tmp_path)
        for path in ("/var/corvad.conf", "/var/corvad.users", "/var/AclServices.conf",
                     "/var/corvad.status", "/var/run/corvadutmp", "/var/run/corvad.pid"):
            if os.path.exists(path):
                os.unlink(path)
        shutil.copy(os.path.join(EXAMPLES, "corvad.conf"), "/var/corvad.conf")
        shutil.copy(os.path.join(EXAMPLES, "AclServices.conf"), "/var/AclServices.conf")
        with open("/var/corvad.users", "w") as f:
            f.write("%s %s x %s\n" % (USER, PASSWORD, USB))
        os.chmod("/var/corvad.users", 0o600)
        shutil.rmtree(USB, ignore_errors=True)
        os.makedirs(USB)
        with open(os.path.join(USB, "photo.jpg"), "wb") as f:
            f.write(b"\xff\xd8 not really a photo")
        self.env = dict(os.environ)
        self.env.pop("GATEWAY_ROOT", None)
        self.env.update(corvad_server.sanitizer_env(self.dir))

    def end_listener(self):
        """Ends a listener that a failed test left running."""
        try:
            with open("/var/run/corvad.pid") as f:
                pid = int(f.read())
        except (FileNotFoundError, ValueError):
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        corvad_server.wait_until(lambda: not os.path.exists("/proc/%d" % pid) or
                                 open("/proc/%d/stat" % pid).read().split()[2] == "Z")

    def asan_reports(self):
        return [n for n in os.listdir(self.dir) if n.startswith("asan")]

    def use_the_stick(self, port, host="127.0.0.1", source=None):
        """Logs in as the user of the user file and works on the stick as a
        client would; returns the greeting."""
        f = ftplib.FTP()
        f.connect(host, port, timeout=corvad_server.DEADLINE,
                  source_address=(source, 0) if source else None)
        welcome = f.getwelcome()
        f.login(USER, PASSWORD)
        # The user is locked into the stick: "/" is /mnt/usb1_1.
        assert f.pwd() == "/"
        assert f.nlst() == ["photo.jpg"]
        data = bytearray()
        f.retrbinary("RETR photo.jpg", data.extend)
        assert bytes(data) == b"\xff\xd8 not really a photo"
        f.quit()
        return welcome


@pytest.fixture
def installed(tmp_path):
    inst = Installed(tmp_path)
    yield inst
    inst.end_listener()
    assert not inst.asan_reports(), open(os.path.join(inst.dir, inst.asan_reports()[0])).read()
