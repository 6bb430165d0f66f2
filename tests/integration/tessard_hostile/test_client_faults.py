"""Careless clients and a hostile /tmp: nobody reads the events or the
replies, the reply queue is removed, /tmp/atrsp is someone else's, /var/at is
no directory, and the log is flooded.  The daemon neither stalls nor loses
answers it can keep, nor writes outside its directories."""
import errno
import os
import shutil
import stat
import time

import pytest

import msgqueue
from tessard_harness import wait_for

OK, ERROR = 2, 5
RECORD = msgqueue.RECORD_TEXT
SIG_REQUEST = 41
LOG_LIMIT = 256 * 1024


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def post_all(rig, records, msg_type=msgqueue.MSG_CLIENT_TYPE, seconds=15):
    """Posts every record, waiting while the request queue is full (the daemon
    takes one at a time); fails when the daemon takes them too slowly."""
    deadline = time.monotonic() + seconds
    for i, record in enumerate(records):
        while True:
            try:
                rig.client.post(record, msg_type)
                break
            except OSError as e:
                if e.errno != errno.EAGAIN:
                    raise
                assert time.monotonic() < deadline, "the daemon took only %d requests" % i
                time.sleep(0.01)


def replies(rig, wait=1.0):
    out = []
    while True:
        reply = rig.client.reply(wait)
        if reply is None:
            return out
        out.append(reply)


def test_response_directory_is_made_and_never_a_link_or_another_users(up):
    rig = up
    rig.card('rule AT^PNN=? = ^PNN: 1,"Net"\\nOK')
    directory = rig.path("/tmp/atrsp")
    assert not os.path.lexists(directory)
    reply = rig.client.request("AT^PNN=?", "^PNN:", file_mode=1)
    assert (reply.status, reply.text) == (OK, directory + "/PNN:")
    st = os.lstat(directory)
    assert stat.S_ISDIR(st.st_mode) and st.st_uid == 0
    assert stat.S_IMODE(st.st_mode) == 0o755 & ~current_umask()

    elsewhere = rig.path("/var/at/elsewhere")
    os.makedirs(elsewhere)
    shutil.rmtree(directory)
    os.symlink(elsewhere, directory)
    reply = rig.client.request("AT^PNN=?", "^PNN:", file_mode=1)
    assert reply.status == ERROR
    assert os.listdir(elsewhere) == []

    os.unlink(directory)
    os.mkdir(directory)
    os.chown(directory, 1000, 1000)
    reply = rig.client.request("AT^PNN=?", "^PNN:", file_mode=1)
    assert reply.status == ERROR
    assert os.listdir(directory) == []
    # Refused requests never reach the card.
    assert rig.card.commands().count("AT^PNN=?") == 1


def test_the_log_stays_below_its_limit_in_a_flood(up):
    rig = up
    # Each request signal leaves a line or three in the log, as a request does.
    for _ in range(10000):
        rig.signal(SIG_REQUEST)
    wait_for(lambda: rig.exists("/var/at/tessa.log.1"), 20, "the log to be moved aside")
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    for name in ("/var/at/tessa.log", "/var/at/tessa.log.1"):
        assert os.path.getsize(rig.path(name)) <= LOG_LIMIT, name
    assert sorted(n for n in os.listdir(rig.path("/var/at")) if n.startswith("tessa.log")) == \
        ["tessa.log", "tessa.log.1"]
    # The new log goes on where the old one stopped: whole lines only.
    assert rig.log().startswith("[") and rig.log().endswith("=\n")
    assert rig.read("/var/at/tessa.log.1").endswith("=\n")


def test_a_full_voice_event_queue_drops_events_without_stalling(up):
    rig = up
    events = rig.client.queue("v")
    assert msgqueue.fill_queue(events, msgqueue.EVENT_TEXT) > 0
    # Each of these announces its result as an event that has no room.
    post_all(rig, [msgqueue.pack_request("AT+CSQ", "+CSQ", seq=i) for i in range(40)], 8)
    post_all(rig, [msgqueue.pack_request("AT+CSQ", "+CSQ", seq=40)])
    reply = rig.client.reply(10)
    assert reply is not None and (reply.seq, reply.status) == (40, OK)
    full = "voice event queue full: events dropped until it has room"
    assert rig.log().count(full) == 1

    rig.client.drain_events()
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ"), 8)
    event = rig.client.event(1, timeout=10)
    assert event is not None and event.byte(5) == 1
    msgqueue.fill_queue(events, msgqueue.EVENT_TEXT)
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ"), 8)
    wait_for(lambda: rig.log().count(full) == 2, 10, "the second full queue to be logged")


@pytest.fixture
def roomy_system():
    """A system whose queues may be made larger than their default size
    without privileges (the sandbox's own IPC namespace)."""
    path = "/proc/sys/kernel/msgmnb"
    with open(path) as f:
        default = f.read()
    try:
        yield int(default)
    finally:
        with open(path, "w") as f:
            f.write(default)


def test_a_burst_of_unread_replies_is_kept(tessard_rig, roomy_system):
    rig = tessard_rig
    # The reply queue exists already, with the default size; only then the
    # system lets queues grow.
    replies_queue = msgqueue.open_queue("s", rig.root, create=True)
    assert msgqueue.queue_bytes(replies_queue) == roomy_system < 20 * RECORD
    with open("/proc/sys/kernel/msgmnb", "w") as f:
        f.write("%d\n" % (100 * RECORD))
    rig.start_card("qelmar")
    rig.start_daemon()
    rig.wait_text("/var/umts_state.txt", "1\n")
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    assert msgqueue.queue_bytes(replies_queue) == 64 * RECORD

    before = rig.card.commands().count("AT+CSQ")
    post_all(rig, [msgqueue.pack_request("AT+CSQ", "+CSQ", seq=i) for i in range(20)])
    rig.card.wait_command("AT+CSQ", count=before + 20)
    got = replies(rig)
    assert [r.seq for r in got] == list(range(20))
    assert all(r.status == OK for r in got)


def test_a_reply_meeting_a_full_queue_waits_for_a_slow_reader(up):
    rig = up
    # A system that lets the reply queue hold two replies only.
    msgqueue.set_queue_bytes(rig.client.queue("s"), 2 * RECORD)
    post_all(rig, [msgqueue.pack_request("AT+CSQ", "+CSQ", seq=i) for i in range(5)])
    got = []
    while len(got) < 5:
        reply = rig.client.reply(5)
        assert reply is not None, "replies so far: %s" % [r.seq for r in got]
        got.append(reply)
        time.sleep(0.3)
    assert [r.seq for r in got] == list(range(5))


def test_a_reply_nobody_reads_is_dropped_after_a_bounded_wait(up):
    rig = up
    msgqueue.set_queue_bytes(rig.client.queue("s"), RECORD)
    post_all(rig, [msgqueue.pack_request("AT+CSQ", "+CSQ", seq=i, pid=0) for i in range(2)])
    wait_for(lambda: "reply to pid 0 dropped" in rig.log(), 10, "the dropped reply to be logged")
    assert [r.seq for r in replies(rig, 0.5)] == [0]
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK


def test_a_removed_reply_queue_ends_the_daemon(up):
    rig = up
    msgqueue.remove_queue(rig.client.queue("s"))
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ"))
    assert rig.wait_exit() == 0
    assert not rig.exists("/var/at/tessa.pid")
    assert not msgqueue.queue_exists("r", rig.root)


def test_a_pid_file_that_cannot_be_made_is_reported_with_status_1(tessard_rig):
    rig = tessard_rig
    rig.write("/var/at", "")   # a file where the daemon's directory belongs
    launcher = rig.start_daemon(wait=False)
    assert launcher.wait(10) == 0

    # The daemon forked away from its launcher and is this process's child
    # now (the rig is a subreaper); nothing else of it is left to reap.
    def reaped():
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return None
        return [os.waitstatus_to_exitcode(status)] if pid else None

    assert wait_for(reaped, 10, "the daemon to end") == [1]
    out = rig.output()
    assert "tessard: cannot create the pid file %s: Not a directory" % \
        rig.path("/var/at/tessa.pid") in out
