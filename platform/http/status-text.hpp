#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// "CODE Reason": the reason as the answer gave it, else the standard phrase for the code.
std::string StatusText(int status, std::string_view reason);

}  // namespace platform::http
