// The status poll: service state of every card kind, the ready and down transitions, the service-state event.
#include "tessard/state/status_poll.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/contains.h"
#include "tessard/core/msg_service.h"
#include "tessard/core/report_slots.h"
#include "tessard/core/state_files.h"
#include "tessard/core/text_scan.h"
#include "tessard/platform/atshared.h"
#include "tessard/platform/bhalapi.h"
#include "tessard/state/card_command.h"
#include "tessard/state/card_ident.h"

namespace tessard {
namespace {

// Asks the card for its service and SIM state with commands that depend on vendor and kind, and
// turns the answers into ready and down announcements. The field readers and transition rules
// change nothing but their arguments; transition() lends the rules the global umts_ready and
// clip_enabled, stores them back and then runs the returned effects. ats_poll_status drives it
// all: ATE0 while g_card_ready is -1, then service_poll. A Qelmar answer must be in its report
// slot before ats_parse_sysinfo runs, since that reads the slot and not the message.
struct SysinfoField {
    std::string_view name;
    uint32_t ats_sysinfo::*member;
};

constexpr SysinfoField sysinfo_fields[] = {
    {"srv_status", &ats_sysinfo::srv_status}, {"srv_domain", &ats_sysinfo::srv_domain},
    {"roam_status", &ats_sysinfo::roam_status}, {"sys_mode", &ats_sysinfo::sys_mode},
    {"sim_state", &ats_sysinfo::sim_state},   {"lock_state", &ats_sysinfo::lock_state},
    {"sys_submode", &ats_sysinfo::sys_submode},
};

void set_mode(ats_sysinfo &fields, uint32_t mode, uint32_t submode)
{
    fields.sys_mode = mode;
    fields.sys_submode = submode;
}

// State 3, no answer, does not count as gone, so a card that fails to report its SIM stays ready.
// The 0 of a zeroed record does count.
bool sim_gone(const ats_sysinfo &fields)
{
    return fields.sim_state == sim_state_unusable || fields.sim_state == sim_state_none;
}

}  // namespace

void sysinfo_set_field(ats_sysinfo &fields, std::string_view name, std::string_view value)
{
    for (const SysinfoField &f : sysinfo_fields) {
        if (f.name == name) {
            fields.*f.member = static_cast<uint32_t>(leading_int(value));
            return;
        }
    }
}

// Without "+SSND:" the fields stay as they were, which for the poll's zeroed record means no
// service. An answer that has it and lacks "NO SERV" counts as valid service, even when it names
// neither HSPA nor GPRS and the mode stays unset.
bool zte_ssnd_fields(std::string_view answer, ats_sysinfo &fields)
{
    if (gw::contains(answer, "ERROR"))
        return false;
    if (!gw::contains(answer, "+SSND:"))
        return true;
    if (gw::contains(answer, "NO SERV")) {
        fields.srv_status = 0;
        return true;
    }
    fields.srv_status = srv_status_valid;
    if (gw::contains(answer, "HSPA"))
        set_mode(fields, sys_mode_hspa, sys_submode_hspa);
    else if (gw::contains(answer, "GPRS"))
        set_mode(fields, sys_mode_gprs, sys_submode_gprs);
    return true;
}

bool zte_zpas_fields(std::string_view answer, ats_sysinfo &fields)
{
    if (gw::contains(answer, "ERROR"))
        return false;
    if (!gw::contains(answer, "+ZPAS:"))
        return true;
    fields.srv_status = srv_status_valid;
    if (gw::contains(answer, "HSPA") || gw::contains(answer, "HSDPA") || gw::contains(answer, "HSUPA"))
        set_mode(fields, sys_mode_hspa, sys_submode_hspa);
    else if (gw::contains(answer, "GPRS"))
        set_mode(fields, sys_mode_gprs, sys_submode_gprs);
    return true;
}

// An answer with the prefix but without READY leaves sim_state alone: in the poll it is still 0,
// so zte_transitions then takes the SIM as gone.
void qcpinstat_fields(std::string_view answer, ats_sysinfo &fields)
{
    if (!gw::contains(answer, "$QCPINSTAT: "))
        fields.sim_state = sim_state_no_answer;
    else if (gw::contains(answer, "READY"))
        fields.sim_state = sim_state_valid;
}

PollEffects sysinfo_transitions(const ats_sysinfo &fields, PollFlags &flags)
{
    PollEffects out;
    if (fields.srv_status == srv_status_valid && flags.umts_ready == 0) {
        flags.umts_ready = 1;
        flags.clip_enabled = 0;
        out.add(PollEffect::announce_ready);
    }
    // Both tests can pass in one call: with srv_status 2, sim_state 255 and umts_ready 0, the
    // first sets the flag and this one clears it again. The effects are then ready and down, in
    // that order, which fills the two places of the list.
    if (sim_gone(fields) && flags.umts_ready == 1) {
        flags.umts_ready = 0;
        flags.clip_enabled = 0;
        out.add(PollEffect::announce_down);
    }
    return out;
}

// Same edges as sysinfo_transitions, but clip_enabled is kept, so a change of state here does not
// make service_poll send AT+CLIP=1 again.
PollEffects zte_transitions(const ats_sysinfo &fields, PollFlags &flags)
{
    PollEffects out;
    if (fields.srv_status == srv_status_valid && flags.umts_ready == 0) {
        flags.umts_ready = 1;
        out.add(PollEffect::announce_ready);
    }
    if (sim_gone(fields) && flags.umts_ready == 1) {
        flags.umts_ready = 0;
        out.add(PollEffect::announce_down);
    }
    return out;
}

// At most one effect comes out. The two failure cases do not look at the flag, so their digit is
// written on each poll that gets such an answer, while ready is announced only when the flag was
// 0.
PollEffects sysmode_transitions(std::string_view answer, PollFlags &flags)
{
    PollEffects out;
    // The state file no longer says ready, so neither does the flag: the
    // next ready answer writes 1 again.
    if (gw::contains(answer, "NO SERVICE")) {
        flags.umts_ready = 0;
        out.add(PollEffect::state_no_service);
    } else if (gw::contains(answer, "ERROR")) {
        flags.umts_ready = 0;
        out.add(PollEffect::state_error);
    } else if (flags.umts_ready == 0) {
        flags.umts_ready = 1;
        flags.clip_enabled = 0;
        out.add(PollEffect::announce_ready);
    }
    return out;
}

void service_event(const ats_sysinfo &fields, ats_event_msg &event)
{
    std::memset(&event, 0, sizeof event);
    event.mtype = ATS_EVT_SERVICE_STATE;
    // data[n] is byte n + 4 of the message.
    bool ps_only =
        fields.srv_status == srv_status_valid && fields.srv_domain == srv_domain_ps_only;
    // Valid service in the packet domain alone is reported as 1: srv_status 2 with srv_domain 2
    // gives 1, while 2 with another domain stays 2.
    event.data[2] = static_cast<unsigned char>(ps_only ? 1 : fields.srv_status);
    event.data[3] = static_cast<unsigned char>(fields.srv_domain);
    event.data[4] = static_cast<unsigned char>(fields.roam_status);
    event.data[5] = static_cast<unsigned char>(fields.sys_mode);
    event.data[6] = static_cast<unsigned char>(fields.sim_state);
    event.data[7] = static_cast<unsigned char>(fields.lock_state);
    event.data[8] = static_cast<unsigned char>(fields.sys_mode);
}

}  // namespace tessard

namespace {

using tessard::answer_text;
using tessard::send_card_command;

constexpr int32_t poll_timeout = 30;

// Caller identification is switched on again after every change of state.
int clip_enabled = 0;

void announce(const char *text, int state)
{
    std::printf("%s", text);
    // The text ends without a line feed, so a buffered stdout could hold it back without the
    // flush.
    std::fflush(stdout);
    tessard::write_state_digit(tessard::umts_state_path, state);
    BSP_SYS_WakeupMonitorTask();
}

// Runs the transitions' effects in order.
void apply(const tessard::PollEffects &effects)
{
    using tessard::PollEffect;
    for (int i = 0; i < effects.count; ++i) {
        switch (effects.list[i]) {
        case PollEffect::announce_ready:
            announce("\n SIM card ready. ", 1);
            break;
        case PollEffect::announce_down:
            announce("\n SIM card down. ", 0);
            break;
        case PollEffect::state_no_service:
            tessard::write_state_digit(tessard::umts_state_path, 0);
            break;
        case PollEffect::state_error:
            tessard::write_state_digit(tessard::umts_state_path, 2);
            break;
        }
    }
}

template <typename Rule, typename Input>
void transition(Rule rule, const Input &input)
{
    // The rule works on a copy, and both globals are stored back before apply runs the effects.
    tessard::PollFlags flags{umts_ready, clip_enabled};
    tessard::PollEffects effects = rule(input, flags);
    umts_ready = flags.umts_ready;
    clip_enabled = flags.clip_enabled;
    apply(effects);
}

// Bandluxe cards: "AT$SYSMODE" alone decides.
int sysmode_check(int *err)
{
    ats_cmd_msg msg;
    if (!send_card_command(msg, "AT$SYSMODE", "$SYSMODE", poll_timeout, err))
        return -1;
    transition(tessard::sysmode_transitions, answer_text(msg.rsp));
    return 0;
}

int zte_status_query(ats_sysinfo &fields, int *err)
{
    ats_cmd_msg msg;
    // Another model gets neither query, so srv_status stays 0 and only the SIM query counts.
    if (gZteDataCardModel == static_cast<int>(tessard::ZteModel::hspa)) {
        if (!send_card_command(msg, "AT+SSND?", "+SSND:", poll_timeout, err) ||
            !tessard::zte_ssnd_fields(answer_text(msg.rsp), fields))
            return -1;
    } else if (gZteDataCardModel == static_cast<int>(tessard::ZteModel::mf)) {
        if (!send_card_command(msg, "AT+ZPAS?", "+ZPAS:", poll_timeout, err) ||
            !tessard::zte_zpas_fields(answer_text(msg.rsp), fields))
            return -1;
    }
    if (!send_card_command(msg, "AT$QCPINSTAT?", "$QCPINSTAT:", poll_timeout, err))
        return -1;
    tessard::qcpinstat_fields(answer_text(msg.rsp), fields);
    return 0;
}

int service_poll(int *err)
{
    ats_sysinfo fields{};
    if (g_card_vendor == ATS_VENDOR_BANDLUXE)
        return sysmode_check(err);

    if (clip_enabled != 1) {
        ats_cmd_msg msg;
        // A failure does not end the poll: the flag stays 0 and the next poll tries again.
        clip_enabled = send_card_command(msg, "AT+CLIP=1", "+CLIP", poll_timeout, err) ? 1 : 0;
    }

    if (g_uCardKind & ATS_KIND_QELMAR) {
        *err = 0;
        ats_cmd_msg msg;
        if (!send_card_command(msg, "AT^SYSINFO", "^SYSINFO", poll_timeout, err))
            return -1;
        if (ats_rsp_body *slot = ats_report_slot(ATS_SLOT_SYSINFO))
            std::memcpy(slot, &msg.rsp, sizeof *slot);
        // When parsing fails no event goes out, and sim_state is still 0, so the poll ends below
        // with 0.
        if (ats_parse_sysinfo(&fields) == 0) {
            tessard::service_event(fields, g_stAtToOther);
            ats_send_event();
        }
    } else if (g_uCardKind & ATS_KIND_ZTE) {
        *err = 0;
        if (zte_status_query(fields, err) != 0)
            return -1;
        transition(tessard::zte_transitions, fields);
    }

    if (fields.sim_state != tessard::sim_state_valid)
        return 0;
    // A poll without a valid SIM has already returned, so it leaves the record of an earlier one
    // untouched.
    g_wm_sysinfo = fields;
    if (g_uCardKind == tessard::card_kind_qelmar_cdma)
        return 0;
    *err = 0;
    ats_cmd_msg msg;
    return send_card_command(msg, "AT+COPS=3,2,,", "+COPS", poll_timeout, err) ? 0 : -1;
}

}  // namespace

int ats_parse_sysinfo(ats_sysinfo *fields)
{
    ats_rsp_body *slot = ats_report_slot(ATS_SLOT_SYSINFO);
    if (fields == nullptr || slot == nullptr)
        return -1;
    // Makes the text end within the slot, whatever the copied answer held.
    slot->text[sizeof slot->text - 1] = '\0';
    at_cmd_node *head = nullptr;
    if (at_cmd_parse(&head, "^SYSINFO", slot->text, 9, 0) != 0) {
        free_at_cmd(head);
        return -1;
    }
    for (const at_cmd_node *n = head; n != nullptr; n = n->next) {
        if (n->name != nullptr && n->value != nullptr)
            tessard::sysinfo_set_field(*fields, n->name, n->value);
    }
    free_at_cmd(head);
    transition(tessard::sysinfo_transitions, *fields);
    return 0;
}

int ats_poll_status(int *err)
{
    if (err == nullptr)
        return -1;
    if (g_card_ready == -1) {
        *err = 0;
        ats_cmd_msg msg;
        // A failure other than ENODEV lets the poll go on; g_card_ready stays -1, so the next poll
        // sends ATE0 again.
        if (send_card_command(msg, "ATE0", "ATE0", 3, err))
            g_card_ready = 0;
        else if (*err == ENODEV)
            return -1;
    }
    if (service_poll(err) == 0)
        return 0;
    // Only these four errors count as a failing card; after another failure of service_poll, the
    // main loop gets 0 and carries on.
    return *err == ATS_ERR_TIMEOUT || *err == EIO || *err == ENODEV || *err == EIDRM ? -1 : 0;
}
