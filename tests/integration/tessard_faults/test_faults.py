"""When the card fails under the daemon: unplugged and plugged in again a
hundred times with requests in flight, silent in the middle of an answer,
sending a megabyte of garbage; and the daemon itself killed with SIGKILL and
started again over its stale pid file and queues."""
import os
import signal
import time

import msgqueue
from tessard_harness import children_of, wait_for

OK = 2
CYCLES = 100


def figures(pid):
    """(descriptors, resident KiB) of a process."""
    fds = len(os.listdir("/proc/%d/fd" % pid))
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
    return fds, rss


def card_event(rig, timeout=15):
    """The next card-state event (type 1026).  The events of other types are
    read and dropped on the way, as the voice program does: left in the
    queue they would fill it, and a full queue loses the daemon's events."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ev = rig.client.event(0, timeout=max(0.0, deadline - time.monotonic()))
        if ev is not None and ev.type == 1026:
            return ev
    return None


def settled_fds(pid):
    """The descriptor count once the daemon is between two pieces of work:
    the least of a few looks, as a log write holds one more for a moment."""
    counts = []
    for _ in range(5):
        counts.append(figures(pid)[0])
        time.sleep(0.1)
    return min(counts)


def test_hundred_unplug_cycles_with_requests_in_flight(up):
    rig = up
    pid = rig.daemon_pid
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    wait_for(lambda: not children_of(pid), 10, "the set-up's shell commands to end")
    fds0 = settled_fds(pid)
    rss0 = figures(pid)[1]
    rig.client.drain_events()
    statuses = []
    for cycle in range(CYCLES):
        rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ", timeout=3))
        rig.card("unplug")
        gone = card_event(rig)
        assert gone is not None and gone.byte(6) == 0, "cycle %d: no card-gone event" % cycle
        # The loss is published ("2", written in the background) before the
        # card comes back, so the "1" waited for below is this cycle's.
        rig.wait_text("/var/umts_state.txt", "2\n")
        rig.card("replug")
        back = card_event(rig)
        assert back is not None and back.byte(6) == 1, "cycle %d: no card-present event" % cycle
        # The card-present event comes in the middle of the set-up; its end
        # is the "1".  Until then the daemon runs its state-file commands,
        # and the descriptor it keeps for the background ones comes and goes.
        rig.wait_text("/var/umts_state.txt", "1\n")
        reply = rig.client.reply(15)
        assert reply is not None, "cycle %d: the request in flight got no reply" % cycle
        statuses.append(reply.status)
        # The shell commands that write the state files come and go; none
        # stays, and no descriptor is left open.
        wait_for(lambda: not children_of(pid), 10, "cycle %d: shell commands to end" % cycle)
        wait_for(lambda: figures(pid)[0] <= fds0, 5,
                 "cycle %d: %d descriptors, %d at the start" % (cycle, figures(pid)[0], fds0))
        assert rig.running()
    assert settled_fds(pid) == fds0
    rss = figures(pid)[1]
    print("resident: %d KiB before, %d KiB after %d cycles" % (rss0, rss, CYCLES))
    # Resident memory settles after the first cycles; what a cycle leaked
    # would add up to far more over a hundred.
    assert rss < rss0 + 2048, "%d KiB after %d cycles, %d KiB before" % (rss, CYCLES, rss0)
    # Each request in flight was answered: by the card, or as lost with it.
    assert set(statuses) <= {0, 1, OK, 5}, statuses
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    assert rig.zombies() == []


def test_card_silent_in_the_middle_of_an_answer(up):
    rig = up
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    # The data line comes, the final result never does.
    rig.card("once AT+CSQ = raw:\\r\\n+CSQ: 17,99\\r\\n")
    reply = rig.client.request("AT+CSQ", "+CSQ", timeout_ticks=2, wait=15)
    # The time-out fails the command; what came before it stays in the reply.
    assert reply is not None and reply.status == 5 and reply.text == "+CSQ: 17,99", reply
    assert rig.running()
    assert rig.client.request("AT+CSQ", "+CSQ").text == "+CSQ: 20,99"


def test_a_megabyte_of_garbage(up):
    rig = up
    pid = rig.daemon_pid
    wait_for(lambda: not children_of(pid), 10, "the set-up's shell commands to end")
    fds0 = settled_fds(pid)
    junk = bytes(range(256)) * 256
    piece = "".join("\\x%02x" % b for b in junk)  # 64 KiB a command
    for _ in range(16):
        rig.card("raw " + piece)
    rig.card("raw \\r\\n")
    assert rig.running()
    reply = rig.client.request("AT+CSQ", "+CSQ", wait=30)
    assert reply is not None and reply.status == OK and reply.text == "+CSQ: 20,99"
    assert settled_fds(pid) == fds0


def test_killed_daemon_starts_again_over_its_leftovers(up):
    rig = up
    old = rig.daemon_pid
    assert rig.client.request("AT+CSQ", "+CSQ").status == OK
    os.kill(old, signal.SIGKILL)
    assert rig.wait_exit() == -signal.SIGKILL
    # The pid file names a dead process; the queues are still there.
    assert rig.read("/var/at/tessa.pid").strip() == str(old)
    assert all(msgqueue.queue_exists(p, rig.root) for p in "rsv")
    # A request left in the queue by a client of the dead daemon.
    rig.client.post(msgqueue.pack_request("AT+CSQ", "+CSQ", timeout=3), signal_daemon=False)
    rig.start_daemon()
    assert rig.daemon_pid != old
    rig.wait_text("/var/umts_state.txt", "1\n")
    # The old request was discarded with the queue's other leftovers; new
    # requests are served.
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert reply is not None and reply.status == OK and reply.text == "+CSQ: 20,99"
    assert rig.client.reply(1) is None
    assert rig.running()
