"""The sandbox itself: tmpfs mounts, fixture accounts, the LAN and WAN addresses."""
import os
import pwd
import socket

import pytest


def mounts():
    with open("/proc/self/mounts") as f:
        return {line.split()[1]: line.split()[2] for line in f}


@pytest.mark.parametrize("path", ["/var", "/tmp", "/mnt"])
def test_private_tmpfs(path):
    assert mounts().get(path) == "tmpfs"
    probe = os.path.join(path, "sandbox-probe")
    with open(probe, "w") as f:
        f.write("x")
    os.unlink(probe)


def test_fixture_accounts_through_getpwnam():
    assert pwd.getpwnam("root").pw_dir == "/root"
    assert pwd.getpwnam("nobody").pw_uid == 65534
    with open("/etc/shadow") as f:
        assert f.read().startswith("root:$6$")


@pytest.mark.parametrize("family,addr", [
    (socket.AF_INET, "192.0.2.1"),
    (socket.AF_INET, "198.51.100.7"),
    (socket.AF_INET6, "2001:db8:1::1"),
    (socket.AF_INET6, "::1"),
])
def test_addresses_are_local_and_reachable(family, addr):
    with socket.socket(family, socket.SOCK_STREAM) as srv:
        srv.bind((addr, 0))
        srv.listen(1)
        port = srv.getsockname()[1]
        with socket.create_connection((addr, port), timeout=5) as cli:
            conn, peer = srv.accept()
            conn.close()
            assert peer[0] == cli.getsockname()[0]


def test_wan_address_connects_to_lan_address():
    with socket.socket() as srv:
        srv.bind(("192.0.2.1", 0))
        srv.listen(1)
        with socket.create_connection(srv.getsockname(), timeout=5,
                                      source_address=("198.51.100.7", 0)):
            conn, peer = srv.accept()
            conn.close()
            assert peer[0] == "198.51.100.7"


def test_network_is_private():
    names = os.listdir("/sys/class/net")
    assert sorted(names) == ["br0", "br0-lan", "br0-port", "lo"]
