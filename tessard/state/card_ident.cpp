// Card identification and set-up: model, network mode, identity number, published kind and identity.
#include "tessard/state/card_ident.h"

#include "tessard/state/text_scan.h"

namespace tessard {
namespace {

// An identity goes into a line of a state file that other programs read: it
// ends at the first control character, so that the card cannot add lines.
std::string_view identity_cut(std::string_view text)
{
    if (text.size() > identity_max)
        text = text.substr(0, identity_max);
    for (size_t i = 0; i < text.size(); ++i) {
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
    if (contains(answer, "ERROR"))
        return ZteModel::error;
    return contains(answer, "MF") ? ZteModel::mf : ZteModel::hspa;
}

std::optional<std::string_view> serial_identity(std::string_view answer, std::string_view key)
{
    size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = answer.substr(at + key.size());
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
    constexpr std::string_view key = "IMEI: ";
    size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return identity_cut(answer.substr(at + key.size()));
}

}  // namespace tessard
