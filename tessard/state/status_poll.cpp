// The status poll: service state of every card kind, the ready and down transitions, the service-state event.
#include "tessard/state/status_poll.h"

#include "tessard/state/text_scan.h"

#include <cstring>

namespace tessard {
namespace {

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

bool zte_ssnd_fields(std::string_view answer, ats_sysinfo &fields)
{
    if (contains(answer, "ERROR"))
        return false;
    if (!contains(answer, "+SSND:"))
        return true;
    if (contains(answer, "NO SERV")) {
        fields.srv_status = 0;
        return true;
    }
    fields.srv_status = srv_status_valid;
    if (contains(answer, "HSPA"))
        set_mode(fields, sys_mode_hspa, sys_submode_hspa);
    else if (contains(answer, "GPRS"))
        set_mode(fields, sys_mode_gprs, sys_submode_gprs);
    return true;
}

bool zte_zpas_fields(std::string_view answer, ats_sysinfo &fields)
{
    if (contains(answer, "ERROR"))
        return false;
    if (!contains(answer, "+ZPAS:"))
        return true;
    fields.srv_status = srv_status_valid;
    if (contains(answer, "HSPA") || contains(answer, "HSDPA") || contains(answer, "HSUPA"))
        set_mode(fields, sys_mode_hspa, sys_submode_hspa);
    else if (contains(answer, "GPRS"))
        set_mode(fields, sys_mode_gprs, sys_submode_gprs);
    return true;
}

void qcpinstat_fields(std::string_view answer, ats_sysinfo &fields)
{
    if (!contains(answer, "$QCPINSTAT: "))
        fields.sim_state = sim_state_no_answer;
    else if (contains(answer, "READY"))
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
    if (sim_gone(fields) && flags.umts_ready == 1) {
        flags.umts_ready = 0;
        flags.clip_enabled = 0;
        out.add(PollEffect::announce_down);
    }
    return out;
}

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

PollEffects sysmode_transitions(std::string_view answer, PollFlags &flags)
{
    PollEffects out;
    if (contains(answer, "NO SERVICE")) {
        out.add(PollEffect::state_no_service);
    } else if (contains(answer, "ERROR")) {
        out.add(PollEffect::state_error);
    } else if (flags.umts_ready == 0) {
        flags.umts_ready = 1;
        flags.clip_enabled = 0;
        out.add(PollEffect::announce_ready);
    }
    return out;
}

void service_event_text(const ats_sysinfo &fields, unsigned char (&text)[252])
{
    std::memset(text, 0, sizeof text);
    // Text offset n is byte n + 4 of the message.
    bool ps_only =
        fields.srv_status == srv_status_valid && fields.srv_domain == srv_domain_ps_only;
    text[2] = static_cast<unsigned char>(ps_only ? 1 : fields.srv_status);
    text[3] = static_cast<unsigned char>(fields.srv_domain);
    text[4] = static_cast<unsigned char>(fields.roam_status);
    text[5] = static_cast<unsigned char>(fields.sys_mode);
    text[6] = static_cast<unsigned char>(fields.sim_state);
    text[7] = static_cast<unsigned char>(fields.lock_state);
    text[8] = static_cast<unsigned char>(fields.sys_mode);
}

}  // namespace tessard
