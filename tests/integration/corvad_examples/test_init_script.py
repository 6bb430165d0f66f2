"""The shipped System V init script runs corvad in the standalone mode: start,
status, reload by SIGHUP, stop, and the ways a start can fail."""
import functools
import os
import re
import socket
import subprocess

import pytest

from conftest import EXAMPLES, LAN, WAN
from corvad_server import CORVAD, listening, wait_until

SCRIPT = os.path.join(EXAMPLES, "init.d", "corvad")
PIDFILE = "/var/run/corvad.pid"


def init(action, installed, shell=None, **env):
    """Runs the script as init would, with this build's corvad as DAEMON
    (through `shell` when given, such as the gateway's BusyBox sh)."""
    e = dict(installed.env, DAEMON=CORVAD, **env)
    return subprocess.run((shell or []) + [SCRIPT, action], capture_output=True, text=True, timeout=30, env=e)


def pid_in_file():
    with open(PIDFILE) as f:
        return int(f.read())


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


@pytest.mark.parametrize("shell", [None, ["busybox", "sh"]], ids=["sh", "busybox-sh"])
def test_start_status_reload_stop(installed, shell):
    init = functools.partial(globals()["init"], shell=shell)
    r = init("status", installed)
    assert (r.returncode, r.stdout) == (3, "corvad is not running\n")

    r = init("start", installed)
    assert r.returncode == 0, r.stderr
    pid = pid_in_file()
    assert r.stdout == "corvad started (pid %d)\n" % pid
    # The example configuration names no port: the standard one.
    assert wait_until(lambda: listening(21))
    # LAN clients only, as the example admission file says: a client on the
    # WAN side is closed without a reply.
    assert installed.use_the_stick(21, LAN) == "220 USB storage at %s" % LAN
    with socket.create_connection((WAN, 21), timeout=5, source_address=(WAN, 0)) as wan:
        assert wan.recv(100) == b""

    r = init("start", installed)
    assert (r.returncode, r.stdout) == (0, "corvad is already running (pid %d)\n" % pid)
    r = init("status", installed)
    assert (r.returncode, r.stdout) == (0, "corvad is running (pid %d)\n" % pid)

    # reload: the listener re-reads its configuration; later sessions greet
    # with the new text.
    with open("/var/corvad.conf") as f:
        text = f.read()
    with open("/var/corvad.conf", "w") as f:
        f.write(text.replace('HELLO_STRING="USB storage at %i"', 'HELLO_STRING="Stick at %i"'))
    r = init("reload", installed)
    assert (r.returncode, r.stdout) == (0, "corvad re-reads /var/corvad.conf\n")
    assert wait_until(lambda: installed.use_the_stick(21, LAN) == "220 Stick at %s" % LAN)
    assert pid_in_file() == pid

    r = init("stop", installed)
    assert (r.returncode, r.stdout) == (0, "corvad stopped\n")
    assert not alive(pid)
    assert not os.path.exists(PIDFILE)
    assert not listening(21)
    r = init("status", installed)
    assert r.returncode == 3
    r = init("stop", installed)
    assert (r.returncode, r.stdout) == (0, "corvad is not running\n")
    r = init("reload", installed)
    assert r.returncode == 7


def test_stop_leaves_running_sessions_to_finish(installed):
    assert init("start", installed).returncode == 0
    assert wait_until(lambda: listening(21))
    import ftplib
    f = ftplib.FTP()
    f.connect(LAN, 21, timeout=5)
    f.login("family", "stick-pw")
    assert init("stop", installed).returncode == 0
    # The session goes on after its listener has gone.
    assert f.nlst() == ["photo.jpg"]
    f.quit()


def test_a_port_in_use_fails_the_start_with_the_reason(installed):
    busy = socket.socket()
    busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    busy.bind(("0.0.0.0", 21))
    busy.listen(1)
    try:
        r = init("start", installed)
    finally:
        busy.close()
    assert r.returncode == 1
    assert "Bind failed: Address already in use" in r.stderr
    assert r.stderr.endswith("corvad: failed to start\n")
    assert not os.path.exists(PIDFILE)


def test_a_missing_configuration_is_reported(installed):
    r = init("start", installed, CONFIG="/var/none.conf")
    assert (r.returncode, r.stderr) == (1, "corvad: cannot read /var/none.conf\n")


def test_a_stale_pid_file_naming_another_program_is_not_signalled(installed):
    other = subprocess.Popen(["sleep", "30"])
    try:
        with open(PIDFILE, "w") as f:
            f.write("%d\n" % other.pid)
        r = init("status", installed)
        assert (r.returncode, r.stdout) == (1, "corvad is not running, but %s exists\n" % PIDFILE)
        r = init("stop", installed)
        assert r.returncode == 0
        assert other.poll() is None
        assert not os.path.exists(PIDFILE)
        # A start over a stale pid file works.
        with open(PIDFILE, "w") as f:
            f.write("%d\n" % other.pid)
        assert init("start", installed).returncode == 0
        assert pid_in_file() != other.pid
        assert init("stop", installed).returncode == 0
    finally:
        other.kill()
        other.wait()


def test_unknown_action_prints_the_usage(installed):
    r = init("frobnicate", installed)
    assert r.returncode == 2
    assert re.match(r"Usage: .*corvad start\|stop\|restart\|reload\|status\n", r.stderr)


def test_restart_gives_a_new_listener(installed):
    assert init("start", installed).returncode == 0
    first = pid_in_file()
    r = init("restart", installed)
    assert r.returncode == 0, r.stderr
    second = pid_in_file()
    assert second != first and not alive(first) and alive(second)
    assert wait_until(lambda: listening(21))
    assert init("stop", installed).returncode == 0
