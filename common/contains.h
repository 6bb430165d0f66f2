// Whether a text holds another one.
#pragma once

#include <string_view>

namespace gw {

// True when `part` occurs in `text` (the empty text occurs in every text).
// C strings convert and are read up to their terminator.
constexpr bool contains(std::string_view text, std::string_view part) noexcept
{
    return text.find(part) != std::string_view::npos;
}

}  // namespace gw
