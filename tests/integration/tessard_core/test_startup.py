"""Start-up of the daemon: the banner, its files, pid files, a second instance, the exit in order."""
import os
import re
import signal
import subprocess

import msgqueue
from conftest import log_line
from tessard_harness import bin_dir, wait_for

SIM_INFO_RESET = "CardKind=0x14\nSimPinPukStatus=\nPinPukTimes=\nBoardNum=\n"
STATISTICS_RESET = ("CurrentUpstreamRate=0Bps\nCurrentDownstreamRate=0Bps\n"
                    "UpLoadData=0B\nDownLoadData=0B\n")


def test_vgpv_alone_prints_both_banners(tessard_rig):
    out = subprocess.run([os.path.join(bin_dir(), "tessard"), "vgpv"], env=tessard_rig.env,
                         capture_output=True, timeout=10)
    assert out.returncode == 0
    text = out.stdout.decode("latin-1")
    assert text.startswith("\r\nKX310-R01B016 TESSARD <tessard> V1.02.\n\r\n")
    assert text.endswith(".\n") and text.count("\r\n") == 2
    assert not tessard_rig.exists("/var/at"), "the banner switch starts nothing"


def test_vgpv_with_a_second_argument_starts_the_daemon(tessard_rig):
    tessard_rig.start_daemon(["vgpv", "x"])
    assert tessard_rig.running()


def test_start_without_a_card_writes_the_state_files_and_pid_files(tessard_rig):
    rig = tessard_rig
    rig.start_daemon()
    pid = rig.daemon_pid
    assert rig.read("/var/at/tessa.pid") == "%d\n" % pid
    assert rig.read("/proc/proc_user_tessard.pid") == "%d\n" % pid
    assert rig.read("/var/at/datastatics") == STATISTICS_RESET
    # With no card listed, the card-lost state keeps the start-up content.
    rig.wait_text("/var/at/hspa_sim_info", SIM_INFO_RESET)
    rig.wait_text("/var/at/umts_state", "2\n")
    for project in "trsv":
        assert msgqueue.queue_exists(project, rig.root), project


def test_second_instance_removes_the_queues_and_leaves_the_first_running(tessard_rig):
    rig = tessard_rig
    rig.start_daemon()
    first = rig.daemon_pid
    second = rig.start_daemon(wait=False)
    assert second.wait(15) == 0
    # The launcher's child (the second daemon) ends too; its pid is not in the file.
    wait_for(lambda: not msgqueue.queue_exists("r", rig.root), 10, "the request queue to go")
    assert not msgqueue.queue_exists("s", rig.root)
    assert msgqueue.queue_exists("v", rig.root)
    assert rig.read("/var/at/tessa.pid") == "%d\n" % first
    assert rig.running()


def test_sigterm_removes_the_pid_file_and_the_request_and_reply_queues(up):
    rig = up
    rig.signal(signal.SIGTERM)
    assert rig.wait_exit() == 0
    assert not rig.exists("/var/at/tessa.pid")
    assert rig.exists("/proc/proc_user_tessard.pid")
    assert not msgqueue.queue_exists("r", rig.root)
    assert not msgqueue.queue_exists("s", rig.root)
    assert msgqueue.queue_exists("t", rig.root) and msgqueue.queue_exists("v", rig.root)
    log = rig.log()
    start = re.search(log_line("main", r"==file:[\w.]+\.cpp,line:(\d+),func:main=sigjumpretcode=0=\n"),
                      log)
    assert start and int(start.group(0)[19:23]) == int(start.group(1))
    assert re.search(log_line("main", r"==file:[\w.]+,line:\d+,func:main=sigjumpretcode=1=\n")
                     + log_line("main", r"main thread exited sigjmp\n")
                     + log_line("free_resouce", r"Tessard exit!\n\n") + "$", log)


def test_sigterm_during_a_command_wait_ends_in_order(up):
    rig = up
    rig.card("rule AT+SLOW =")  # the card never answers this command
    rig.client.post(msgqueue.pack_request("AT+SLOW", "+SLOW", timeout=30))
    rig.card.wait_command("AT+SLOW")
    rig.signal(signal.SIGTERM)
    assert rig.wait_exit(5) == 0
    assert not rig.exists("/var/at/tessa.pid")
    assert not msgqueue.queue_exists("r", rig.root)


def test_sigint_and_sighup_end_the_daemon_too(tessard_rig):
    rig = tessard_rig
    for sig in (signal.SIGINT, signal.SIGHUP):
        rig.start_daemon()
        rig.signal(sig)
        assert rig.wait_exit() == 0
        assert not rig.exists("/var/at/tessa.pid")


def test_card_present_event_when_the_card_comes_up(up):
    ev = up.client.event(1026, timeout=5)
    assert ev is not None
    assert (ev.byte(4), ev.byte(5), ev.byte(6)) == (1, 0, 1)
    assert up.read("/var/at/umts_state") in ("0\n", "1\n")


def test_state_files_under_a_root_with_blanks_quotes_and_shell_characters(odd_root_rig):
    rig = odd_root_rig
    rig.start_card("qelmar")
    rig.start_daemon()
    # Waited commands (start-up resets, "mkdir"), and ones the daemon does not wait for.
    rig.wait_text("/var/umts_state.txt", "1\n")
    assert rig.read("/var/at/datastatics") == STATISTICS_RESET
    assert rig.read("/var/at/hspa_sim_info").startswith("CardKind=0x")
    assert rig.read("/var/at/umts_state") in ("0\n", "1\n")
    # Nothing the root's name holds ran as a command, nor wrote beside the root.
    outer = os.path.dirname(rig.root)
    for top, dirs, files in os.walk(outer):
        dirs[:] = [d for d in dirs if os.path.join(top, d) != rig.root]
        assert files == [], top
    assert not os.path.exists(os.path.join(rig.root, "pwned"))
    assert not os.path.exists("pwned")


EXPORTED = {"main", "at_send_normal_cmd_msg", "ats_common_set_at_cmd", "get_ats_report_seq",
            "parse_pin_ex", "sim_card_need_validate", "MSG_CLIENT_TYPE", "g_handshake_timer",
            "g_stAtToOther", "g_st_tty_report_stream", "g_usbTTYX_report_stream",
            "g_wm_sysinfo", "at_opl_pnn_val", "g_uCardKind", "gZteDataCardModel",
            "ats_once_cmd_flag"}


def test_daemon_exports_the_names_the_platform_libraries_use():
    out = subprocess.run(["nm", "-D", "--defined-only", os.path.join(bin_dir(), "tessard")],
                         capture_output=True, text=True, timeout=30, check=True).stdout
    names = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
    assert EXPORTED <= names
    # The daemon's own C++ functions stay private.
    assert not [n for n in names if n.startswith("_Z") and ("ats_" in n or "tessard" in n)]
