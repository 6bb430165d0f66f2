"""The queue client: record layout, and a request's road through real queues to a stand-in server."""
import os
import signal
import struct
import subprocess
import sys
import textwrap

import pytest

import msgqueue
import tessard_harness


def test_request_record_layout_matches_the_documented_offsets():
    text = msgqueue.pack_request("AT+CPMS?", "+CPMS", req_type=2, pid=4242, query_index=9,
                                 seq=17, file_mode=1, timeout=30)
    assert len(text) == 2188
    # Documented record offset N is text offset N - 4.
    def at(offset, fmt):
        return struct.unpack_from("=" + fmt, text, offset - 4)[0]
    assert at(4, "i") == 4242 and at(8, "i") == 2 and at(12, "i") == 9
    assert at(16, "i") == 0 and at(20, "i") == 17 and at(24, "i") == 1 and at(28, "i") == 30
    assert text[32 - 4:32 - 4 + 9] == b"AT+CPMS?\0"
    assert text[544 - 4:544 - 4 + 6] == b"+CPMS\0"
    assert text[644 - 4:] == bytes(2188 - 640)


def test_reply_fields_are_read_from_the_response_view():
    text = bytearray(2188)
    struct.pack_into("=i", text, 32 - 4, 3)
    text[36 - 4:36 - 4 + 6] = b"^CPIN\0"
    text[136 - 4:136 - 4 + 15] = b"+CME ERROR: 16\0"
    struct.pack_into("=i", text, 2188 - 4, 77)
    reply = msgqueue.Reply(5, bytes(text))
    assert (reply.status, reply.status_name, reply.match_copy, reply.text, reply.trailing) == \
        (3, "CME_ERROR", "^CPIN", "+CME ERROR: 16", 77)


def test_report_store_request_carries_a_response_view():
    text = msgqueue.pack_request("", "", req_type=3, response=(2, "^PPPD", "connected"))
    reply = msgqueue.Reply(5, text)
    assert (reply.req_type, reply.status, reply.match_copy, reply.text) == (3, 2, "^PPPD", "connected")


# A stand-in for the daemon's side: waits for signal 41, answers one request on
# the reply queue, wakes the requester, and sends a card-state event.
SERVER = textwrap.dedent("""
    import os, signal, struct, sys
    import msgqueue
    root = sys.argv[1]
    signal.pthread_sigmask(signal.SIG_BLOCK, [41])
    rq, sq, vq = (msgqueue.open_queue(c, root, create=True) for c in "rsv")
    print("ready", flush=True)
    signal.sigwait([41])
    msg_type, text = msgqueue.receive_raw(rq, msgqueue.RECORD_TEXT, 0, 5)
    req = msgqueue.Reply(msg_type, text)
    out = bytearray(text)
    struct.pack_into("=i", out, msgqueue.RSP_OFFSET, 2)
    body = ("echo:" + req.command).encode()
    out[msgqueue.RSP_OFFSET + 104:msgqueue.RSP_OFFSET + 104 + len(body)] = body
    msgqueue.send_raw(sq, msg_type, bytes(out))
    if req.pid:
        os.kill(req.pid, signal.SIGUSR2)
    event = bytearray(252)
    event[0:3] = bytes([1, 0, 1])
    msgqueue.send_raw(vq, 1026, bytes(event))
""")


@pytest.fixture
def server(tmp_path):
    (tmp_path / "bin").mkdir()
    proc = subprocess.Popen([sys.executable, "-c", SERVER, str(tmp_path)], stdout=subprocess.PIPE,
                            env=dict(os.environ, PYTHONPATH=os.path.dirname(msgqueue.__file__)))
    assert proc.stdout.readline().strip() == b"ready"
    yield str(tmp_path), proc
    if proc.poll() is None:
        proc.kill()
    proc.wait(10)
    for c in "trsv":
        try:
            msgqueue.remove_queue(msgqueue.open_queue(c, str(tmp_path)))
        except OSError:
            pass


def test_request_reply_wakeup_and_event_through_real_queues(server):
    root, proc = server
    client = msgqueue.Client(root, daemon_pid=proc.pid)
    reply = client.request("AT+CSQ", "+CSQ", wake=True)
    assert reply is not None and reply.status == 2 and reply.text == "echo:AT+CSQ"
    assert reply.pid == os.getpid() and reply.woken
    event = client.event(timeout=5)
    assert (event.type, event.byte(4), event.byte(5), event.byte(6)) == (1026, 1, 0, 1)
    assert proc.wait(10) == 0
    assert msgqueue.queue_count(client.queue("s")) == 0


def test_no_reply_is_none_within_the_bounded_wait(server):
    root, proc = server
    client = msgqueue.Client(root, daemon_pid=proc.pid)
    assert client.reply(timeout=0.2) is None
    assert client.event(timeout=0) is None


def test_queue_keys_come_from_the_roots_bin(tmp_path):
    (tmp_path / "bin").mkdir()
    keys = {c: msgqueue.queue_key(c, str(tmp_path)) for c in "trsv"}
    assert len(set(keys.values())) == 4
    assert not msgqueue.queue_exists("r", str(tmp_path))
    qid = msgqueue.open_queue("r", str(tmp_path), create=True)
    try:
        assert msgqueue.queue_exists("r", str(tmp_path))
        msgqueue.send_raw(qid, 5, msgqueue.pack_request("AT"))
        assert msgqueue.queue_count(qid) == 1
    finally:
        msgqueue.remove_queue(qid)
