// Daemon start-up in its fixed order, the recovery point and the main state machine.
#include "tessard/core/main_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/select.h>
#include <unistd.h>

#include "common/gateway_root.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/call_answer.h"
#include "tessard/core/card_detect.h"
#include "tessard/core/card_services.h"
#include "tessard/core/daemon_log.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/event_ring.h"
#include "tessard/core/msg_service.h"
#include "tessard/core/report_slots.h"
#include "tessard/core/signal_set.h"
#include "tessard/core/signals.h"
#include "tessard/core/state_files.h"
#include "tessard/platform/atshared.h"
#include "tessard/platform/msgapi.h"

namespace {

enum class ats_state { open_card, idle, client_req, poll_status, card_lost, exit };
enum class loop_end { restart, exit };

void terminate_pid_of(const char *pid_file)
{
    const std::string path = gw::root_path(pid_file);
    const int pid = get_pid(path.c_str());
    if (pid > 0)
        (void)kill(pid, SIGTERM);
}

// Work the handlers left for the main loop.  Returns true when the state
// machine must start over (the port probe ran to completion).
bool run_signal_work()
{
    ats_flush_signal_log();
    if (g_answer_requested) {
        g_answer_requested = 0;
        at_ata_handle();
    }
    if (g_probe_requested) {
        g_probe_requested = 0;
        if (ats_probe_ports() == ATS_PROBE_RESTART)
            return true;
    }
    return false;
}

// The probe may run from here on.  A probe signal that came before (during
// start-up, or during the probe that restarts the main loop) is only
// reported: with g_probe_enabled still 0 the probe prints its first line and
// returns.
void enable_probe()
{
    const ats_signal_hold hold;
    if (g_probe_requested) {
        g_probe_requested = 0;
        (void)ats_probe_ports();
    }
    g_probe_enabled = 1;
}

bool work_waiting()
{
    return g_answer_requested || g_probe_requested;
}

ats_state open_card()
{
    if (ats_wait_for_card() != 0)
        return ats_state::card_lost;
    ats_reset_report_store();
    int err = 0;
    if (ats_card().enable_cme_errors(&err) != 0)
        return ats_state::open_card;
    if (g_card_up == 0) {
        g_card_up = 1;
        tessard::write_state_digit(tessard::umts_state_path, 0);
        tessard::write_state_digit(tessard::umts_state_txt_path, 0);
        g_card_ready = -1;
        ats_send_card_state_event(true);
    }
    err = 0;
    (void)ats_card().card_init(&err);
    tessard::write_state_digit(tessard::umts_state_txt_path, 1);
    return ats_state::idle;
}

// Takes the notes of the request signals that came, under the caller's
// hold, and holds their log lines: they reach the file while the card works
// on the request, or before the next wait.
void hold_signal_lines()
{
    ats_signal_notes notes;
    ats_take_signal_notes(notes);
    ats_log_signal_notes(notes);
}

bool request_waiting()
{
    struct msqid_ds ds;
    return msgctl(rcv_mq_id, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0;
}

ats_state idle()
{
    // Lines that came behind the last final result are sorted before the
    // wait, so a report in the same read as an "OK" is not held back.
    (void)ats_sort_waiting_lines();
    // Commands that reports asked for go out here, between two turns, never
    // on the way to the card-lost state, where the card may not answer.
    ats_card().run_report_work();
    {
        // The checks and the wait run with the work signals held back, and
        // pselect lets them in only while it waits, so none is missed.
        const ats_signal_hold hold;
        for (;;) {
            // Request signals that came since the turn began, or that ended
            // the wait, leave their log lines: taken under this hold, so the
            // next turn needs no hold of its own for them.
            hold_signal_lines();
            if (work_waiting())
                return ats_state::idle;
            if (request_waiting()) {
                atevent_remove(g_atevent, AT_REQ_E);
                return ats_state::client_req;
            }
            int event = 0;
            if (atevent_pop(g_atevent, event) == 0 && event == AT_POLL_E)
                return ats_state::poll_status;
            if (g_card_fd < 0)
                return ats_state::card_lost;
            // Lines held for the log go out before the daemon sleeps.
            ats_log_write_held();
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(g_card_fd, &fds);
            if (pselect(g_card_fd + 1, &fds, nullptr, nullptr, nullptr, &hold.previous()) > 0) {
                hold_signal_lines();
                break;
            }
            // A signal ended the wait and nothing was read: the ring and the
            // report work are as they were, so the checks run again at once,
            // under the same hold.
        }
    }
    int err = 0;
    (void)ats_report_drain(&err);
    return err == ENODEV ? ats_state::card_lost : ats_state::idle;
}

ats_state client_req()
{
    if (g_card_ready == -1)
        return ats_state::poll_status;
    int err = 0;
    (void)ats_serve_client_request(&err);
    if (err == ENODEV)
        return ats_state::card_lost;
    if (ats_error_means_exit(err))
        return ats_state::exit;
    return ats_state::idle;
}

ats_state poll_status()
{
    int err = 0;
    if (ats_card().poll_status(&err) == 0)
        return ats_state::idle;
    if (ats_error_means_card_lost(err))
        return ats_state::card_lost;
    if (ats_error_means_exit(err))
        return ats_state::exit;
    return ats_state::idle;
}

ats_state card_lost()
{
    ats_card().reset_dataflow_file();
    if (ats_get_card_kind() == 0) {
        ats_echo("0", tessard::tdconnstatus_path, false, ats_run::wait);
        tessard::reset_sim_info();
    }
    g_card_ready = -1;
    ats_once_cmd_flag = 0;
    ats_card_lost_cleanup();
    return ats_state::open_card;
}

loop_end run_state_machine()
{
    ats_state state = ats_state::open_card;
    for (;;) {
        if (run_signal_work())
            return loop_end::restart;
        switch (state) {
        case ats_state::open_card:
            state = open_card();
            break;
        case ats_state::idle:
            state = idle();
            break;
        case ats_state::client_req:
            state = client_req();
            break;
        case ats_state::poll_status:
            state = poll_status();
            break;
        case ats_state::card_lost:
            state = card_lost();
            break;
        case ats_state::exit:
            return loop_end::exit;
        }
    }
}

[[noreturn]] void exit_in_order()
{
    free_resouce();
    std::exit(0);
}

// After a jump out of a handler the abandoned frames still own what they
// held; the process ends without running exit handlers over them.
[[noreturn]] void exit_after_jump()
{
    free_resouce();
    std::fflush(nullptr);
    _exit(0);
}

void log_recovery_code(int code)
{
    const int line = __LINE__;
    ats_log(4, "main", line, "==file:%s,line:%d,func:%s=sigjumpretcode=%d=\n", __FILE_NAME__,
            line, "main", code);
}

} // namespace

void ats_card_lost_cleanup()
{
    ats_close_card_port();
    terminate_pid_of(tessard::pppd_pid_path);
    terminate_pid_of(tessard::textor_run_pid_path);
}

int tessard_main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "vgpv") == 0) {
        std::printf("\r\n%s.\n", TESSARD_BANNER);
        std::printf("\r\n%s.\n", VGP_ATSHARED_GetVersion());
        return 0;
    }

    const std::string at_dir = "mkdir " + ats_shell_path(tessard::state_dir_path);
    ats_shell(at_dir.c_str(), ats_run::wait);
    tessard::reset_sim_info();
    ats_card().reset_dataflow_file();

    (void)daemon(1, 1);
    atevent_reset(g_atevent);
    ats_msgq_init();
    ats_install_signals();

    const std::string pid_file = gw::root_path(tessard::tessa_pid_path);
    if (create_pid_file(pid_file.c_str(), 1) != 0) {
        if (errno == EEXIST) {
            // Another instance runs.
            (void)remove_msg_queue(rcv_mq_id);
            (void)remove_msg_queue(snd_mq_id);
            return 0;
        }
        // Nothing says another instance runs (the queues may be its, so
        // they stay): say what failed.
        std::fprintf(stderr, "tessard: cannot create the pid file %s: %s\n", pid_file.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::string proc_pid_file = gw::root_path(tessard::proc_pid_path);
    (void)create_pid_file(proc_pid_file.c_str(), 0);

    (void)sigaction(SIGALRM, nullptr, &g_handshake_timer.old_act);
    (void)ats_timer_start(&g_handshake_timer, 1000, ats_timer_tick);

    const int code = sigsetjmp(g_main_env, 1);
    g_main_env_ready = 1;
    ats_log_fault();
    log_recovery_code(code);
    if ((code != 0 && code != ATS_RECOVER_RESTART) || g_exit_pending) {
        ats_log(4, "main", __LINE__, "main thread exited sigjmp\n");
        exit_after_jump();
    }

    for (;;) {
        enable_probe();
        ats_echo("2", tessard::umts_state_path, false, ats_run::wait);
        g_card_up = 0;
        umts_ready = 0;
        if (run_state_machine() == loop_end::exit)
            exit_in_order();
        log_recovery_code(ATS_RECOVER_RESTART);
    }
}
