#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix-client/content.hpp"
#include "matrix-client/text-buffer.hpp"

namespace {

using matrixclient::BuildMessageContent;
using matrixclient::ContentJson;
using matrixclient::MessageContent;
using matrixclient::MessageContentJson;

// The JSON of a content with all four keys; body and html as they stand in the JSON text.
std::string FullJson(std::string_view body, std::string_view html) {
  return std::string(R"({"msgtype":"m.text","body":")") + std::string(body) +
         R"(","format":"org.matrix.custom.html","formatted_body":")" + std::string(html) + R"("})";
}

TEST(Content, FormatOnlyWhenTheFallbackDiffers) {
  const struct {
    std::string msg;
    std::string json;
  } cases[] = {
      {"", R"({"msgtype":"m.text","body":""})"},
      {"plain words", R"({"msgtype":"m.text","body":"plain words"})"},
      {" plain", FullJson("plain", " plain")},
      {"a\nb", FullJson(R"(a\nb)", R"(a\u003cbr\u003eb)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(ContentJson(BuildMessageContent(c.msg)), c.json);
  }
}

// The run writes the content in one pass, in slices of the plain text; the bytes are those of
// the record written as JSON, also where a slice ends inside a character or at a byte that is
// no UTF-8 (which the permalinks' escapes may give).
TEST(Content, WrittenInOnePassAsTheRecordIs) {
  std::string mixed;
  while (mixed.size() < 3'500'000) mixed += "a\xe2\x82\xac<b>\xf0\x9f\x98\x80</b>\xc3\xa4&amp;\n\"\xe2\x80\xa8";
  std::string quotes;
  for (int level = 0; level < 600; ++level) quotes += "<blockquote>q<br>";
  std::string escapes;
  for (int i = 0; i < 1000; ++i) escapes += "%80";
  // The plain text of a code block begins with four bytes: these put a character across the
  // first slice's end in three ways.
  const std::string fill = std::string((1 << 20) - 6, 'x');
  const std::string cases[] = {
      "",
      "plain words",
      " plain",
      "a\nb",
      // An announcement's form: sections of entries with markup.
      "<b>Vertretung - Heute</b><br>Stunde: <b>3</b><br>Klasse: <b>7b</b><br>Hinweis: <b>Aufgaben</b><br>"
      "<br><b>Vertretung - N\xc3\xa4"
      "chster Tag</b><br>Stunde: <b>1</b><br>Hinweis: <b></b><br>",
      "<a href=\"https://matrix.to/#/!%FF:x\">!\xef\xbf\xbd:x</a><a href=\"https://matrix.to/#/!r:e/$%80\">x</a>",
      "<pre>" + mixed + "</pre>",
      "<pre>" + fill + "\xe2\x82\xac\xe2\x82\xac</pre>",
      "<pre>" + fill + "x\xe2\x82\xac\xe2\x82\xac</pre>",
      "<pre>" + fill + "xx\xe2\x82\xac\xe2\x82\xac</pre>",
      "<pre>" + fill + "xx\xe2\x82\xe2\x82\xac</pre>",
      "<a href=\"https://matrix.to/#/!" + std::string((1 << 20) - 30, 'x') + escapes + ":e/$e\">x</a>",
      quotes,
  };
  for (const std::string& msg : cases) {
    SCOPED_TRACE(msg.substr(0, 80));
    const std::string json = MessageContentJson(msg);
    EXPECT_TRUE(json == ContentJson(BuildMessageContent(msg))) << json.substr(0, 200);
    // Reserved to its length at once, so never copied as it grew (a short string's capacity
    // has a floor).
    if (json.size() > 64) {
      EXPECT_EQ(json.capacity(), json.size());
    }
  }
}

TEST(Content, TextBufferGrowsAndGivesPagesBack) {
  matrixclient::TextBuffer buffer;
  std::string expected;
  for (int i = 0; i < 200'000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    buffer.Append(piece);
    expected += piece;
  }
  buffer.Insert(0, "<");
  buffer.Insert(buffer.Size(), ">");
  buffer.Insert(10, "|");
  expected = "<" + expected + ">";
  expected.insert(10, "|");
  ASSERT_TRUE(buffer.View() == expected);
  EXPECT_EQ(buffer.Back(), '>');
  buffer.Release(expected.size() / 2);
  // The whole pages before the middle read as zero bytes; from the page the middle lies in on,
  // the text is kept.
  const std::size_t page = 4096;
  EXPECT_EQ(buffer.View().substr(0, page), std::string(page, '\0'));
  const std::size_t kept = expected.size() / 2 / page * page + page;
  EXPECT_TRUE(buffer.View().substr(kept) == std::string_view(expected).substr(kept));
  matrixclient::TextBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.Size(), expected.size());
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(Content, JsonLeavesOutEmptyFieldsButBody) {
  const struct {
    MessageContent content;
    std::string json;
  } cases[] = {
      {{"", "", "", ""}, R"({"body":""})"},
      {{"m.text", "x", "", "<p>"}, R"({"msgtype":"m.text","body":"x","formatted_body":"\u003cp\u003e"})"},
      {{"", "x", "org.matrix.custom.html", ""}, R"({"body":"x","format":"org.matrix.custom.html"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ContentJson(c.content), c.json);
  }
}

}  // namespace
