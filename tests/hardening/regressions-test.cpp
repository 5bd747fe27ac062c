#include <gtest/gtest.h>

#include <string>

#include "matrix-client/content.hpp"
#include "matrix-client/html-to-text.hpp"

namespace {

struct Case {
  std::string html;
  std::string text;
};

// Runs of NUL characters once shifted the text after them in myhtml: bytes were doubled or
// lost, and the plain text was no longer UTF-8. Body text drops every NUL.
TEST(HtmlToTextRegression, NulCharactersAreDroppedAndNothingElse) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"x\0\0\xC3\xA4\0yz"s, "x\xC3\xA4yz"},
      {"\0\0\xEF\xBF\xBD\0;"s, "\xEF\xBF\xBD;"},
      {"<b>\0\0\0a\0\0b</b>"s, "**ab**"},
      {"x\0y\0z\0w"s, "xyzw"},
  };
  for (const Case& c : cases) EXPECT_EQ(matrixclient::HtmlToText(c.html), c.text) << testing::PrintToString(c.html);
}

// Percent escapes in a permalink once decoded to bytes that are no UTF-8, straight into the
// request body. The text keeps them, so that they compare as decoded; the JSON writer writes
// each of them as U+FFFD.
TEST(HtmlToTextRegression, PermalinkEscapesGiveUtf8) {
  const Case cases[] = {
      {R"(<a href="https://matrix.to/#/!%ef:example.org">x</a>)", R"(x (https://matrix.to/#/!\ufffd:example.org))"},
      {R"(<a href="https://matrix.to/#/%23room%c3:example.org">x</a>)", R"(#room\ufffd:example.org)"},
      {R"(<a href="https://matrix.to/#/!r:e/$%80">x</a>)", R"(https://matrix.to/#/!r:e/$\ufffd)"},
  };
  for (const Case& c : cases) {
    const std::string json = matrixclient::ContentJson(matrixclient::BuildMessageContent(c.html));
    EXPECT_TRUE(json.starts_with(R"({"msgtype":"m.text","body":")" + c.text + R"(",)")) << c.html << "\n" << json;
  }
}

}  // namespace
