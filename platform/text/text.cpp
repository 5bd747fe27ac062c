#include "platform/text/text.hpp"

#include <algorithm>

namespace platform::text {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

void AppendHexByte(std::string& out, unsigned char byte, HexCase letters) {
  out += HexDigit(static_cast<unsigned>(byte) >> 4, letters);
  out += HexDigit(byte, letters);
}

namespace {

bool EscapeAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]);
}

}  // namespace

std::size_t FindBadEscape(std::string_view text) {
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1))
    if (!EscapeAt(text, i)) return i;
  return std::string_view::npos;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && EscapeAt(text, i)) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform::text
