#include "platform/json/json.hpp"

namespace platform::json {

Result<Document> Parse(std::string_view) { return Fail("json reader not built yet"); }
std::string_view KindName(Kind) { return "?"; }
bool KeyMatches(std::string_view key, std::string_view field) { return key == field; }

}  // namespace platform::json
