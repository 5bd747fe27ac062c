#include "platform/html/character-reference.hpp"

#include <myhtml/charef.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/text/text.hpp"

namespace platform::html {

namespace {

constexpr std::size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;"

bool IsAsciiAlphanumeric(char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c); }

// The code point that a numeric reference stands for.
std::uint32_t NumericReferenceValue(std::uint32_t value) {
  // Windows-1252 for the C1 controls that it names.
  static constexpr std::uint16_t kC1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F) return kC1[value - 0x80];
  return value;
}

// A numeric reference at raw[at] (just after "&#"); returns where it ends, or at when it has no digits.
std::size_t NumericReference(std::string_view raw, std::size_t at, std::string& out) {
  const bool hex = at < raw.size() && (raw[at] == 'x' || raw[at] == 'X');
  std::size_t i = hex ? at + 1 : at;
  const std::size_t digits = i;
  std::uint32_t value = 0;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      break;
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);  // stays out of range once there
  }
  if (i == digits) return at;
  if (i < raw.size() && raw[i] == ';') ++i;
  text::utf8::Append(out, NumericReferenceValue(value));
  return i;
}

// The longest name in the table at raw[at] (just after "&"): its length, 0 for none.
std::size_t LongestName(std::string_view raw, std::size_t at, const charef_entry_t** entry) {
  const std::size_t limit = std::min(kLongestName, raw.size() - at);
  for (std::size_t length = limit; length > 0; --length) {
    std::size_t offset = 0;
    std::size_t size = 0;
    const charef_entry_t* found = myhtml_charef_find(raw.data() + at, &offset, length, &size);
    if (found != nullptr && offset == length && found->codepoints_len > 0) {
      *entry = found;
      return length;
    }
  }
  return 0;
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view raw, ReferenceContext context) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    out.append(raw.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
    if (amp == std::string_view::npos) break;
    i = amp + 1;
    if (i < raw.size() && raw[i] == '#') {
      const std::size_t end = NumericReference(raw, i + 1, out);
      if (end == i + 1) out += "&#";  // no digits: as written
      i = end;
      continue;
    }
    const charef_entry_t* entry = nullptr;
    const std::size_t length = i < raw.size() && IsAsciiAlphanumeric(raw[i]) ? LongestName(raw, i, &entry) : 0;
    const std::size_t end = i + length;
    // In an attribute value, a name without ";" that runs on into letters, digits or "="
    // is no reference (it is likely part of a URL's query).
    const bool asWritten = length == 0 || (context == ReferenceContext::AttributeValue && raw[end - 1] != ';' &&
                                           end < raw.size() && (IsAsciiAlphanumeric(raw[end]) || raw[end] == '='));
    if (asWritten) {
      out += '&';
      continue;
    }
    for (std::size_t k = 0; k < entry->codepoints_len; ++k)
      text::utf8::Append(out, static_cast<char32_t>(entry->codepoints[k]));
    i = end;
  }
  return out;
}

}  // namespace platform::html
