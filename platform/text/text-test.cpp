#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/text.hpp"

namespace platform::text {
namespace {

using namespace std::string_view_literals;

TEST(Text, LetterCaseIsAsciiOnly) {
  EXPECT_EQ(LowerAscii("Matrix:AZaz09@[`{"), "matrix:azaz09@[`{");
  // UTF-8 and the Latin-1 capitals stay: "Ä", "İ" and 0xC4 alone.
  EXPECT_EQ(LowerAscii("\xC3\x84 \xC4\xB0 \xC4"), "\xC3\x84 \xC4\xB0 \xC4");
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"Content-Type", "content-type", true},
      {"HOST", "host", true},
      {"", "", true},
      {"Host", "Hos", false},
      {"Hos", "Host", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},
  };
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(EqualsIgnoringAsciiCase(a, b), equal) << a << " " << b;
}

TEST(Text, HexDigitsOfEitherCase) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    int want = -1;
    if (c >= '0' && c <= '9') want = byte - '0';
    if (c >= 'a' && c <= 'f') want = byte - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = byte - 'A' + 10;
    EXPECT_EQ(HexValue(c), want) << byte;
    EXPECT_EQ(IsHexDigit(c), want >= 0) << byte;
  }
  const std::tuple<unsigned char, std::string_view, std::string_view> bytes[] = {
      {0x00, "00", "00"}, {0x0A, "0a", "0A"}, {0x7F, "7f", "7F"}, {0xAF, "af", "AF"}, {0xFF, "ff", "FF"},
  };
  for (const auto& [byte, lower, upper] : bytes) {
    std::string out = "%";
    AppendHexByte(out, byte, HexCase::Lower);
    AppendHexByte(out, byte, HexCase::Upper);
    EXPECT_EQ(out, "%" + std::string(lower) + std::string(upper));
  }
  EXPECT_EQ(HexDigit(0x1C, HexCase::Upper), 'C') << "only the low four bits count";
}

TEST(Text, PercentEscapes) {
  // text -> first bad escape, decoded, decoded with "+" as a blank
  const std::tuple<std::string_view, std::size_t, std::string_view, std::string_view> cases[] = {
      {"", std::string_view::npos, "", ""},
      {"a+b%20c", std::string_view::npos, "a+b c", "a b c"},
      {"%2b%2B%41%c3%A4", std::string_view::npos, "++A\xC3\xA4", "++A\xC3\xA4"},
      {"%00%0D%0A", std::string_view::npos, "\0\r\n"sv, "\0\r\n"sv},
      {"%", 0, "%", "%"},
      {"x%4", 1, "x%4", "x%4"},
      {"%41%zz", 3, "A%zz", "A%zz"},
      {"%%41", 0, "%A", "%A"},
      {"%4%41", 0, "%4A", "%4A"},
  };
  for (const auto& [text, bad, decoded, query] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FindBadEscape(text), bad);
    EXPECT_EQ(PercentDecode(text), decoded);
    EXPECT_EQ(PercentDecode(text, true), query);
  }
}

TEST(Text, Utf8SequencesAndRepair) {
  // text -> length of the sequence at its start (0: none)
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"a", 1},
      {"\xC3\xA4", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\x80", 0},              // a stray continuation byte
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xE2\x82", 0},          // cut short
      {"\xE2\x28\xA1", 0},
  };
  for (const auto& [text, length] : cases)
    EXPECT_EQ(utf8::SequenceLength(text, 0), length) << testing::PrintToString(text);
  EXPECT_EQ(utf8::Decode("\xF0\x9F\x98\x80", 0, 4), U'\U0001F600');
  for (const char32_t cp : {U'a', U'\u00E4', U'\u20AC', U'\U0010FFFF'}) {
    std::string out;
    utf8::Append(out, cp);
    ASSERT_EQ(utf8::SequenceLength(out, 0), out.size());
    EXPECT_EQ(utf8::Decode(out, 0, out.size()), cp);
  }
  EXPECT_EQ(utf8::Repaired("a\xC3\xA4\x80\xE2\x82!"), "a\xC3\xA4\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");
}

}  // namespace
}  // namespace platform::text
