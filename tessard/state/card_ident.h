// Card identification and set-up: model, network mode, identity number, published kind and identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tessard/core/daemon_state.h"

// Qelmar cards: the model check with ATI adds kind bit 0x02 (CDMA series)
// or 0x04: 0, or -1 when the answer names no model.
int ats_query_model();

// ZTE cards: the model check with AT+CGMM, published in /var/ZTECardModel;
// returns the model (tessard::ZteModel as an integer).
int ats_query_zte_model();

// AT+CMEE=1; -1 only when the card has gone (error ENODEV).
int ats_enable_cme_errors(int *err);

// The initialisation sequence after each successful card set-up.
int ats_card_init(int *err);

namespace tessard {

// Series code of the Qelmar CDMA card models, matched anywhere in the model
// text that ATI reports.
inline constexpr std::string_view qelmar_cdma_series_code = "EC";

// Card kinds that choose the mode and identity commands.
constexpr int card_kind_qelmar_cdma = 0x12;
constexpr int card_kind_qelmar_other = 0x14;

// Longest identity kept (the state file's BoardNum value).
constexpr size_t identity_max = 31;

// The model text of an ATI answer: from 7 characters after "Model:" up to
// the next "Revision:", at most 127 characters; none when either is missing.
std::optional<std::string_view> model_from_ati(std::string_view answer);

// The model of an AT+CGMM answer that the transport delivered.
ZteModel zte_model_from_cgmm(std::string_view answer);

// The identity after `key` ("DSN:" or "GSN:") up to the first ',' or the end.
std::optional<std::string_view> serial_identity(std::string_view answer, std::string_view key);

// The identity of an ATI answer: the answer must hold "Model:" and after it
// "Revision:"; the identity follows "IMEI: ".
std::optional<std::string_view> imei_identity(std::string_view answer);

}  // namespace tessard
