// Card identification and set-up: model, network mode, identity number, published kind and identity.
#include "tessard/state/card_ident.h"

#include <cerrno>

#include "common/contains.h"
#include "tessard/core/daemon_log.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/state_files.h"
#include "tessard/core/text_scan.h"
#include "tessard/platform/vgputil.h"
#include "tessard/state/card_command.h"
#include "tessard/state/pin.h"

namespace tessard {
namespace {

// An identity goes into a line of a state file that other programs read: it
// ends at the first control character, so that the card cannot add lines.
std::string_view identity_cut(std::string_view text)
{
    // Cutting to 31 characters first keeps the scan short; a control character beyond that limit
    // no longer matters.
    if (text.size() > identity_max)
        text = text.substr(0, identity_max);
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed,
        // pass the test below 0x20 and end the identity early.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::optional<std::string_view> model_from_ati(std::string_view answer)
{
    constexpr size_t model_max = 127;
    size_t at = answer.find("Model:");
    if (at == std::string_view::npos)
        return std::nullopt;
    // Six characters for "Model:" plus one that is skipped unchecked: "Model: EC1Revision:" gives
    // start 7, end 10 and the model "EC1". An answer that ends right after "Model:" puts start one
    // past its size, hence the next test.
    size_t start = at + 7;
    if (start > answer.size())
        return std::nullopt;
    size_t end = answer.find("Revision:", start);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view model = answer.substr(start, end - start);
    if (model.size() > model_max)
        model = model.substr(0, model_max);
    return model;
}

ZteModel zte_model_from_cgmm(std::string_view answer)
{
    if (gw::contains(answer, "ERROR"))
        return ZteModel::error;
    // Every other answer counts as HSPA, an empty one included.
    return gw::contains(answer, "MF") ? ZteModel::mf : ZteModel::hspa;
}

std::optional<std::string_view> serial_identity(std::string_view answer, std::string_view key)
{
    size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = answer.substr(at + key.size());
    // "DSN:123,456" gives "123". Without a comma, identity_cut ends the text at the line end. A
    // key with nothing behind it yields an empty identity, not nullopt.
    size_t comma = rest.find(',');
    if (comma != std::string_view::npos)
        rest = rest.substr(0, comma);
    return identity_cut(rest);
}

std::optional<std::string_view> imei_identity(std::string_view answer)
{
    size_t model = answer.find("Model:");
    if (model == std::string_view::npos ||
        answer.find("Revision:", model) == std::string_view::npos)
        return std::nullopt;
    // The blank belongs to the key, so "IMEI:" followed directly by digits gives no identity.
    constexpr std::string_view key = "IMEI: ";
    size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return identity_cut(answer.substr(at + key.size()));
}

}  // namespace tessard

namespace {

using tessard::answer_text;
using tessard::send_card_command;

constexpr int32_t long_timeout = 30;

// The network mode command of the card kind; other kinds get an empty
// command (only the line end reaches the card).
struct ModeCommand {
    const char *cmd;
    const char *match;
};

ModeCommand mode_command(int kind)
{
    // The whole kind value is compared, not single bits, so a kind with any further bit set gets
    // the empty command.
    if (kind == tessard::card_kind_qelmar_cdma)
        return {"AT^PREFMODE=8", "^PREFMODE"};
    if (kind == tessard::card_kind_qelmar_other)
        return {"AT^SYSCFG=2,2,3FFFFFFF,1,2", "^SYSCFG"};
    return {"", ""};
}

}  // namespace

int ats_enable_cme_errors(int *err)
{
    int local = 0;
    int *e = err != nullptr ? err : &local;
    ats_cmd_msg msg;
    // Any failure other than ENODEV still returns 0, so a card that rejects the command does not
    // stop the caller.
    if (!send_card_command(msg, "AT+CMEE=1", "+CMEE", 3, e) && *e == ENODEV)
        return -1;
    return 0;
}

int ats_query_model()
{
    int err = 0;
    ats_cmd_msg msg;
    if (!send_card_command(msg, "ATI", "Model", long_timeout, &err))
        return -1;
    auto model = tessard::model_from_ati(answer_text(msg.rsp));
    if (!model)
        return -1;
    // The bit is added to those already set and nothing is cleared here: 0x10 becomes 0x12 or
    // 0x14, the exact values ats_card_init tests. With both bits set, 0x16 would match neither.
    g_uCardKind |= gw::contains(*model, tessard::qelmar_cdma_series_code)
                       ? ATS_KIND_CDMA_SERIES
                       : ATS_KIND_MODEL;
    return 0;
}

int ats_query_zte_model()
{
    using tessard::ZteModel;
    int err = 0;
    ats_cmd_msg msg;
    if (!send_card_command(msg, "AT+CGMM", "", long_timeout, &err))
        return static_cast<int>(ZteModel::no_answer);
    ZteModel model = tessard::zte_model_from_cgmm(answer_text(msg.rsp));
    switch (model) {
    case ZteModel::mf:
        ats_echo("ZTECardModel=MFxxx", tessard::zte_model_path, false, ats_run::wait);
        break;
    case ZteModel::hspa:
        ats_echo("ZTECardModel=HSPA Data Card", tessard::zte_model_path, false, ats_run::wait);
        break;
    // The published model file stays as it was.
    case ZteModel::error:
    case ZteModel::no_answer:
        break;
    }
    return static_cast<int>(model);
}

int ats_card_init(int *err)
{
    if (err == nullptr)
        return -1;
    *err = 0;
    const int kind = g_uCardKind;
    const bool cdma = kind == tessard::card_kind_qelmar_cdma;
    ats_cmd_msg msg;

    ModeCommand mode = mode_command(kind);
    // The result is ignored and the error cleared, so a failed mode command does not end the
    // set-up.
    send_card_command(msg, mode.cmd, mode.match, long_timeout, err);
    *err = 0;

    std::string_view key = "DSN:";
    bool answered = cdma ? send_card_command(msg, "AT^DSN", "DSN", long_timeout, err)
                         : send_card_command(msg, "ATI", "IMEI", long_timeout, err);
    if (!answered) {
        // Only the CDMA kind has a second identity command. If that fails too, the kind is
        // published without an identity and the function returns 0 without reaching
        // ats_auto_enter_pin.
        if (!cdma)
            return -1;
        if (!send_card_command(msg, "AT^GSN", "GSN", long_timeout, err)) {
            tessard::write_sim_info(static_cast<uint32_t>(g_uCardKind), std::nullopt);
            VGP_MSG_Init(0);
            return 0;
        }
        key = "GSN:";
    }
    // The answer and the identity are views into msg, so they must be used before msg is sent
    // again.
    std::string_view answer = answer_text(msg.rsp);
    auto identity = cdma ? tessard::serial_identity(answer, key) : tessard::imei_identity(answer);
    // An answer without its key fails before anything is published, unlike a CDMA card that
    // answers neither command.
    if (!identity)
        return -1;
    tessard::write_sim_info(static_cast<uint32_t>(g_uCardKind), *identity);
    VGP_MSG_Init(0);
    // ats_auto_enter_pin gets a pointer without a size, so the text must end within its field.
    msg.rsp.text[sizeof msg.rsp.text - 1] = '\0';
    return ats_auto_enter_pin(msg.rsp.text);
}
