#include <gtest/gtest.h>

#include <string>

#include "matrix-client/html-to-text.hpp"

namespace {

struct NulCase {
  std::string html;
  std::string text;
};

// Runs of NUL characters once shifted the text after them in myhtml: bytes were doubled or
// lost, and the plain text was no longer UTF-8. Body text drops every NUL.
TEST(HtmlToTextRegression, NulCharactersAreDroppedAndNothingElse) {
  using namespace std::string_literals;
  const NulCase cases[] = {
      {"x\0\0\xC3\xA4\0yz"s, "x\xC3\xA4yz"},
      {"\0\0\xEF\xBF\xBD\0;"s, "\xEF\xBF\xBD;"},
      {"<b>\0\0\0a\0\0b</b>"s, "**ab**"},
      {"x\0y\0z\0w"s, "xyzw"},
  };
  for (const NulCase& c : cases) EXPECT_EQ(matrixclient::HtmlToText(c.html), c.text) << testing::PrintToString(c.html);
}

}  // namespace
