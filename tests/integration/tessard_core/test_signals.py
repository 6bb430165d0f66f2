"""Signals from other programs: 41 and 42, the answer signal, SIGUSR1, other real-time signals, and the ten-second poll."""
import fcntl
import os
import re
import signal
import time

import msgqueue
from conftest import log_line
from tessard_harness import children_of, wait_for

SIG_REQUEST, SIG_POLL = 41, 42
# The call-answer signal: 98 where the system has it, else the highest
# real-time signal minus one.
ANSWER = 98 if signal.SIGRTMAX > 98 else signal.SIGRTMAX - 1


def polls(rig):
    return rig.card.commands().count("AT^SYSINFO")


def test_ten_ticks_bring_the_first_status_poll(up):
    rig = up
    start = time.monotonic()
    rig.card.wait_command("AT^SYSINFO", timeout=14)
    assert time.monotonic() - start >= 5
    cmds = rig.card.commands()
    assert cmds.index("ATE0") < cmds.index("AT^SYSINFO")


def test_signal_42_polls_at_once(up):
    rig = up
    rig.card.wait_command("ATI")
    before = polls(rig)
    rig.signal(SIG_POLL)
    wait_for(lambda: polls(rig) > before, 3, "a poll after signal 42")


def test_waiting_requests_go_before_a_waiting_poll(up):
    rig = up
    rig.card("rule AT+SLOW =")  # never answered: the daemon waits out one tick
    rig.client.post(msgqueue.pack_request("AT+SLOW", "+SLOW", timeout=1))
    rig.card.wait_command("AT+SLOW")
    # While the daemon waits, a poll and three requests come in.
    rig.signal(SIG_POLL)
    for i in range(3):
        rig.card("rule AT+N%d = +N%d: %d\\nOK" % (i, i, i))
        rig.client.post(msgqueue.pack_request("AT+N%d" % i, "+N%d" % i))
    assert [rig.client.reply(10).status for _ in range(4)] == [5, 2, 2, 2]
    wait_for(lambda: "AT^SYSINFO" in commands_after(rig, "AT+SLOW"), 5, "the poll")
    after = commands_after(rig, "AT+SLOW")
    assert after.index("AT+N2") < after.index("AT^SYSINFO")


def commands_after(rig, command):
    cmds = rig.card.commands()
    return cmds[len(cmds) - 1 - cmds[::-1].index(command) + 1:]


def test_many_request_signals_leave_one_request_event(up):
    rig = up
    for _ in range(20):
        rig.signal(SIG_REQUEST)
    reply = rig.client.request("AT+CSQ", "+CSQ")
    assert reply.status == 2
    assert rig.running()
    received = log_line("at_client_handle", r"==recevie a signal==\n")
    written = log_line("at_client_handle",
                       r"=write AT_REQ_E event==atevent_wr_pos=(\d+),atevent_rd_pos=(\d+)=\n")
    # Every signal is logged: the 20 and the one of the request.
    wait_for(lambda: len(re.findall(received, rig.log())) == 21, 5, "21 signal lines")
    log = rig.log()
    # The handler that queues the event logs the positions before and after.
    pushes = re.findall(received + written + written, log)
    assert pushes
    for wr, rd, wr_after, rd_after in pushes:
        assert (int(wr_after), int(rd_after)) == ((int(wr) + 1) % 32, int(rd))


def test_answer_signal_answers_the_call_and_writes_the_result(up):
    rig = up
    os.makedirs(rig.path("/var/voice"), exist_ok=True)
    rig.card("rule ATA = OK")
    rig.signal(ANSWER)
    rig.card.wait_command("ATA", timeout=5)
    rig.wait_text("/var/voice/cmdResult", "OK")
    rig.card("rule ATA = ERROR")
    rig.signal(ANSWER)
    rig.wait_text("/var/voice/cmdResult", "ERROR")
    wait_for(lambda: "[   at_ata_handle:  849]:at_ata_handle ats_set_ata fail\n" in rig.output(),
             5, "the answer's failure lines")
    assert ("[     ats_set_ata:  825]:ats_set_ata send msg fail\n"
            "[   at_ata_handle:  849]:at_ata_handle ats_set_ata fail\n") in rig.output()


def test_answer_without_the_result_directory_is_reported(up):
    rig = up
    rig.signal(ANSWER)
    rig.card.wait_command("ATA", timeout=5)
    line = "[ats_report_ata_result:  784]:Open %s file fail\n" % rig.path("/var/voice/cmdResult")
    wait_for(lambda: line in rig.output(), 5, "the open failure line")
    assert rig.running()


def test_other_real_time_signals_have_no_effect(up):
    rig = up
    for sig in range(43, signal.SIGRTMAX):
        if sig != ANSWER:
            rig.signal(sig)
    time.sleep(0.3)
    assert rig.running()
    assert "ATA" not in rig.card.commands()
    assert rig.client.request("AT+CSQ", "+CSQ").status == 2


def test_sigusr1_leaves_the_reset_marker(up):
    rig = up
    rig.write("/tmp/qz710_reset", "old content that is longer than 32 bytes ...........")
    rig.signal(signal.SIGUSR1)
    wait_for(lambda: open(rig.path("/tmp/qz710_reset"), "rb").read() == bytes(32), 5,
             "32 zero bytes in the marker")
    assert rig.running()


def test_sigusr1_does_not_follow_a_symbolic_link(up):
    rig = up
    victim = rig.path("/var/victim")
    rig.write("/var/victim", "keep")
    os.symlink(victim, rig.path("/tmp/qz710_reset"))
    rig.signal(signal.SIGUSR1)
    time.sleep(0.5)
    assert rig.read("/var/victim") == "keep"
    assert rig.running()


def test_sigpipe_and_sigchld_leave_the_daemon_running(up):
    rig = up
    rig.signal(signal.SIGPIPE)
    rig.signal(signal.SIGCHLD)
    time.sleep(0.3)
    assert rig.running()
    assert rig.client.request("AT+CSQ", "+CSQ").status == 2


def test_fault_signal_ends_the_daemon_in_order(up):
    rig = up
    rig.signal(signal.SIGSEGV)
    assert rig.wait_exit() == 0
    assert not rig.exists("/var/at/tessa.pid")
    assert not msgqueue.queue_exists("r", rig.root)
    assert re.search(log_line("tessard_sgv_signal", r"SIGSEGV : main thread\(sig = %d\)\n"
                              % signal.SIGSEGV), rig.log())


def catches(pid, sig):
    """True once the process has a handler for `sig`."""
    with open("/proc/%d/status" % pid) as f:
        line = next(line for line in f if line.startswith("SigCgt:"))
    return bool(int(line.split()[1], 16) >> (sig - 1) & 1)


def test_probe_signal_during_start_up_is_reported_and_ignored(tessard_rig):
    rig = tessard_rig
    rig.start_card("qelmar")
    # The daemon waits on the lock of its pid file, after its signal set-up.
    rig.write("/var/at/tessa.pid", "")
    with open(rig.path("/var/at/tessa.pid")) as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        launcher = rig.start_daemon(wait=False)

        def daemon():
            for pid, state in children_of(os.getpid()):
                if pid != launcher.pid and state != "Z" and catches(pid, signal.SIGUSR2):
                    with open("/proc/%d/comm" % pid) as f:
                        if f.read().strip() == "tessard":
                            return pid
            return None

        pid = wait_for(daemon, 10, "tessard to install its signal handlers")
        os.kill(pid, signal.SIGUSR2)
    rig.daemon_pid = wait_for(rig._live_pid, 10, "tessard's pid file")
    rig.wait_text("/var/umts_state.txt", "1\n")
    out = rig.output()
    assert rig.daemon_pid == pid
    assert out.count("tessard receive the siguser signal") == 1
    assert "get report result" not in out and "sigjumpretcode=100" not in rig.log()
    assert rig.card.commands("ttyUSB0") == [], "no port was probed"
