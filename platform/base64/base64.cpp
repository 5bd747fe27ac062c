#include "platform/base64/base64.hpp"

namespace platform::base64 {

Result<std::string> Decode(std::string_view) { return Fail("base64 not built yet"); }

}  // namespace platform::base64
