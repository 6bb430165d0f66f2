// The file-system root prefix: every fixed path of the gateway's own files.
#pragma once

#include <string>
#include <string_view>

namespace gw {

// Returns `path` prefixed with $GATEWAY_ROOT when that is set and not empty,
// else `path` unchanged.  `path` is one of the documented absolute paths
// ("/var/corvad.conf", "/dev/ttyUSB0", ...).  The join never doubles a slash:
// trailing slashes of the prefix are dropped, and a relative `path` gets one.
// This is the only place that concatenates the prefix.
std::string root_path(std::string_view path);

// The prefix itself without trailing slashes ("" when unset or empty).
std::string root_prefix();

}  // namespace gw
