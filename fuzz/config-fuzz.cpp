// The configuration decoding: any text decodes or fails with a text, and the four settings it
// gives, written out again in double quotes, decode to the same settings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/support.hpp"
#include "modules/config/config.hpp"

namespace {

using fuzz::Require;

// Printable ASCII as it is, everything else as a \U escape of its code point.
void AppendQuoted(std::string& out, std::string_view text) {
  // The text must be well-formed UTF-8. The loop moves on by the length that WellFormedLength
  // gives, and a length of 0 would keep it in place for ever.
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      // Unescaped, a quote would end the YAML string and a backslash would start an escape.
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = fuzz::WellFormedLength(text, i);
    // The mask keeps the payload bits of the lead byte, and each following byte adds six. For C3
    // A9, n is 2 and the mask 0x1F: 3 shifted by six, with 0x29 added, is 0xE9, written
    // \U000000E9. A length of 1 here is a control character or DEL, taken as it is.
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // Backslash, U, eight hex digits and the closing NUL.
    char escape[11];
    std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(cp));
    out += escape;
    i += n;
  }
  out += '"';
}

std::string Written(const config::Bot& bot) {
  std::string yaml = "bot:\n";
  const std::pair<std::string_view, const std::string*> settings[] = {{"homeserver_url", &bot.HomeserverUrl},
                                                                      {"user", &bot.User},
                                                                      {"password", &bot.Password},
                                                                      {"room_id", &bot.RoomId}};
  for (const auto& [key, value] : settings) {
    yaml += "  ";
    yaml += key;
    yaml += ": ";
    AppendQuoted(yaml, *value);
    yaml += '\n';
  }
  return yaml;
}

bool Same(const config::Bot& a, const config::Bot& b) {
  return a.HomeserverUrl == b.HomeserverUrl && a.User == b.User && a.Password == b.Password && a.RoomId == b.RoomId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = config::DecodeConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) {
    Require(!decoded.error().text.empty(), "a decoding failure has a text");
    return 0;
  }
  const config::Bot& bot = decoded->Bot;
  // Has to run before Written, whose quoting relies on valid UTF-8.
  for (const std::string* value : {&bot.HomeserverUrl, &bot.User, &bot.Password, &bot.RoomId}) {
    Require(fuzz::IsUtf8(*value), "settings are UTF-8");
  }
  // Compares the settings and not the text, since the input may spell the same values in other
  // ways.
  const auto again = config::DecodeConfig(Written(bot));
  Require(again.has_value() && Same(again->Bot, bot), "written settings decode to themselves");
  return 0;
}
