#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::base64 {

// Standard alphabet (RFC 4648) with strict padding; CR and LF are skipped anywhere.
// The error names the byte offset of the first offending character.
Result<std::string> Decode(std::string_view text);

// Standard alphabet with padding, on one line.
std::string Encode(std::string_view bytes);

}  // namespace platform::base64
