#include <gtest/gtest.h>

#include <string>

#include "platform/html/character-reference.hpp"

namespace {

using platform::html::DecodeCharacterReferences;
using platform::html::ReferenceContext;

TEST(CharacterReferences, DecodedAsHtml5Does) {
  constexpr auto kText = ReferenceContext::Text;
  constexpr auto kValue = ReferenceContext::AttributeValue;
  const struct {
    std::string raw;
    ReferenceContext context;
    std::string decoded;
  } cases[] = {
      {"a &amp; b", kText, "a & b"},
      // Named references: the longest name in the table, with or without ";".
      {"&notin;", kText, "\u2209"},
      {"x&notin", kText, "x\u00ACin"},
      {"&notit;", kText, "\u00ACit;"},
      {"&ampx &lt", kText, "&x <"},
      {"&NotEqualTilde;", kText, "\u2242\u0338"},
      {"&xyz; &; & &Amp;", kText, "&xyz; &; & &Amp;"},
      {"&amp", kText, "&"},
      // In attribute values, a name without ";" that runs on into a letter, a digit or "=" is none.
      {"x&notin", kValue, "x&notin"},
      {"?a&amp=1&lt2&gt;3", kValue, "?a&amp=1&lt2>3"},
      {"&not", kValue, "\u00AC"},
      {"&not ", kValue, "\u00AC "},
      {"&notin;", kValue, "\u2209"},
      // Numeric references.
      {"&#65;&#x42;&#X43&#0068", kText, "ABCD"},
      {"&#0;&#xD800;&#x110000;&#99999999999;", kText, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#x80;&#x81;&#x9F;", kText, "\u20AC\u0081\u0178"},
      {"&#13;&#x1F600;", kText, "\r\U0001F600"},
      {"&#;&#x;&#xg&#a", kText, "&#;&#x;&#xg&#a"},
      // Everything else, NUL included, as it is.
      {std::string("\0&\0", 3), kText, std::string("\0&\0", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(DecodeCharacterReferences(c.raw, c.context), c.decoded);
  }
}

}  // namespace
