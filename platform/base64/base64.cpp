/*
 * Converts between bytes and base64 text. Decode gathers 6 bits per character and writes three
 * bytes for each full group of four, while padding ends the data with a shorter group; its errors
 * carry an offset into the text as given, line breaks counted. Encode goes the other way, three
 * bytes at a time, and pads the last group.
 */
#include "platform/base64/base64.hpp"

#include <array>
#include <cstdint>

namespace platform::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

// Inverts the alphabet: 'A' gives 0, '/' gives 63, and everything else stays at -1. The index is
// cast to unsigned char because a plain char may be negative.
constexpr std::array<std::int8_t, 256> MakeValues() {
  std::array<std::int8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = MakeValues();

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

std::unexpected<Error> IllegalAt(std::size_t offset) {
  return Fail("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

Result<std::string> Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;      // the data of the current group, 6 bits per character
  int count = 0;               // characters in the current group
  std::size_t groupStart = 0;  // offset of the current group's first character
  bool padded = false;         // the pad characters have ended the data
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsLineBreak(c)) continue;
    if (padded) return IllegalAt(i);
    if (c == '=') {
      if (count < 2) return IllegalAt(i);
      if (count == 2) {
        // A group of two characters needs a second pad character.
        std::size_t next = i + 1;
        while (next < text.size() && IsLineBreak(text[next])) ++next;
        if (next == text.size()) return IllegalAt(text.size());
        if (text[next] != '=') return IllegalAt(next);
        // Two characters hold 12 bits, of which the low 4 are dropped: "QR==" gives 16 << 6 | 17 =
        // 1041, and 1041 >> 4 is 65, 'A'.
        out += static_cast<char>(bits >> 4);
        i = next;
      } else {
        // Three characters hold 18 bits: two bytes, then 2 bits that are dropped.
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
      }
      // count keeps its 2 or 3 from here on, so the check after the loop has to ask for padded as
      // well.
      padded = true;
      continue;
    }
    const std::int8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) return IllegalAt(i);
    if (count == 0) groupStart = i;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // A final group cut short, or left without its pad characters.
  if (!padded && count != 0) return IllegalAt(groupStart);
  return out;
}

std::string Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(bytes[i])}; };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes stay zero bits: "f" is 0x660000, whose top two sextets, 25 and 32, give "Zg"
    // before the two pads.
    std::uint32_t group = byte(i) << 16;
    if (left > 1) group |= byte(i + 1) << 8;
    if (left > 2) group |= byte(i + 2);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace platform::base64
