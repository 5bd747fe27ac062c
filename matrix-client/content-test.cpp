#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/text-buffer.hpp"

namespace {

using matrixbot::ComposeAnnouncement;
using matrixbot::Representation;
using matrixclient::BuildMessageContent;
using matrixclient::ContentJson;
using matrixclient::MessageContent;
using matrixclient::MessageContentJson;

// The JSON of a content with all four keys; body and html as they stand in the JSON text.
std::string FullJson(std::string_view body, std::string_view html) {
  return std::string(R"({"msgtype":"m.text","body":")") + std::string(body) +
         R"(","format":"org.matrix.custom.html","formatted_body":")" + std::string(html) + R"("})";
}

const Representation kToday{"3", "7b", "KL", "MZ", "Mathe", "A12", "Aufgaben"};
const Representation kNext{"1", "10a", "RT", "BO", "Englisch", "B7", ""};

const std::string kTodayHeadingBody = "**Vertretung - Heute**";
const std::string kTodayEntryBody =
    R"(Stunde: **3**\nKlasse: **7b**\nVertreter: **KL**\nLehrer: **MZ**\nFach: **Mathe**\nRaum: **A12**\nHinweis: **Aufgaben**)";
const std::string kTodayHeadingHtml = R"(\u003cb\u003eVertretung - Heute\u003c/b\u003e)";
const std::string kTodayEntryHtml =
    R"(\u003cbr\u003eStunde: \u003cb\u003e3\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e7b\u003c/b\u003e)"
    R"(\u003cbr\u003eVertreter: \u003cb\u003eKL\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003eMZ\u003c/b\u003e)"
    R"(\u003cbr\u003eFach: \u003cb\u003eMathe\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003eA12\u003c/b\u003e)"
    R"(\u003cbr\u003eHinweis: \u003cb\u003eAufgaben\u003c/b\u003e\u003cbr\u003e)";
const std::string kNextBody =
    "**Vertretung - N\xc3\xa4"
    R"(chster Tag**\nStunde: **1**\nKlasse: **10a**\nVertreter: **RT**\nLehrer: **BO**\nFach: **Englisch**\nRaum: **B7**\nHinweis: ****)";
const std::string kNextHtml =
    "\\u003cbr\\u003e\\u003cb\\u003eVertretung - N\xc3\xa4"
    R"(chster Tag\u003c/b\u003e)"
    R"(\u003cbr\u003eStunde: \u003cb\u003e1\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e10a\u003c/b\u003e)"
    R"(\u003cbr\u003eVertreter: \u003cb\u003eRT\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003eBO\u003c/b\u003e)"
    R"(\u003cbr\u003eFach: \u003cb\u003eEnglisch\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003eB7\u003c/b\u003e)"
    R"(\u003cbr\u003eHinweis: \u003cb\u003e\u003c/b\u003e\u003cbr\u003e)";

// Today's one entry with the lesson period set to a value and all other fields empty.
// body: the "Stunde: " line's rest in the fallback, html: the value in "formatted_body" (both JSON).
std::string OneValueJson(std::string_view body, std::string_view html) {
  return FullJson(R"(**Vertretung - Heute**\nStunde: )" + std::string(body) +
                      R"(\nKlasse: ****\nVertreter: ****\nLehrer: ****\nFach: ****\nRaum: ****\nHinweis: ****)",
                  kTodayHeadingHtml + R"(\u003cbr\u003eStunde: \u003cb\u003e)" + std::string(html) +
                      R"(\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e\u003c/b\u003e)"
                      R"(\u003cbr\u003eVertreter: \u003cb\u003e\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003e\u003c/b\u003e)"
                      R"(\u003cbr\u003eFach: \u003cb\u003e\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003e\u003c/b\u003e)"
                      R"(\u003cbr\u003eHinweis: \u003cb\u003e\u003c/b\u003e\u003cbr\u003e)");
}

Representation WithHour(std::string hour) { return {std::move(hour), "", "", "", "", "", ""}; }

struct AnnouncementCase {
  const char* name;
  std::vector<Representation> today;
  std::vector<Representation> nextDay;
  std::string json;
};

TEST(Content, Announcements) {
  const AnnouncementCase cases[] = {
      {"one entry: eight lines, no line feed at the end", {kToday}, {},
       FullJson(kTodayHeadingBody + R"(\n)" + kTodayEntryBody, kTodayHeadingHtml + kTodayEntryHtml)},
      {"two entries one empty line apart", {kToday, kToday}, {},
       FullJson(kTodayHeadingBody + R"(\n)" + kTodayEntryBody + R"(\n\n)" + kTodayEntryBody,
                kTodayHeadingHtml + kTodayEntryHtml + kTodayEntryHtml)},
      {"next day only: no empty first line, the umlaut unescaped", {}, {kNext}, FullJson(kNextBody, kNextHtml)},
      {"both days one empty line apart", {kToday}, {kNext},
       FullJson(kTodayHeadingBody + R"(\n)" + kTodayEntryBody + R"(\n\n)" + kNextBody,
                kTodayHeadingHtml + kTodayEntryHtml + kNextHtml)},
      {"empty value", {WithHour("")}, {}, OneValueJson("****", "")},
      {"spaces only", {WithHour("   ")}, {}, OneValueJson("****", "   ")},
      {"spaces trimmed inside the markers only", {WithHour("  7b ")}, {}, OneValueJson("**7b**", "  7b ")},
      {"line feed", {WithHour("a\nb")}, {}, OneValueJson(R"(**a\nb**)", R"(a\u003cbr\u003eb)")},
      {"CR LF", {WithHour("a\r\nb")}, {}, OneValueJson(R"(**a\nb**)", R"(a\r\u003cbr\u003eb)")},
      {"lone CR", {WithHour("a\rb")}, {}, OneValueJson("**ab**", R"(a\rb)")},
      {"TAB", {WithHour("\ta\tb\t")}, {}, OneValueJson("**a    b**", R"(\ta\tb\t)")},
      {"character reference", {WithHour("a&amp;b")}, {}, OneValueJson(R"(**a\u0026b**)", R"(a\u0026amp;b)")},
      {"markup inside a value", {WithHour("<i>x</i>")}, {},
       OneValueJson("**_x_**", R"(\u003ci\u003ex\u003c/i\u003e)")},
      {"markup closing the bold", {WithHour("</b>x<b>")}, {},
       OneValueJson("****x****", R"(\u003c/b\u003ex\u003cb\u003e)")},
      {"a < followed by a space", {WithHour("a < b")}, {}, OneValueJson(R"(**a \u003c b**)", R"(a \u003c b)")},
      {"asterisk not escaped", {WithHour("*")}, {}, OneValueJson("*****", "*")},
      {"underscore not escaped", {WithHour("_")}, {}, OneValueJson("**_**", "_")},
      {"letters beyond ASCII", {WithHour("Zo\xc3\xab")}, {}, OneValueJson("**Zo\xc3\xab**", "Zo\xc3\xab")},
      {"quotation mark and backslash", {WithHour("\"\\")}, {}, OneValueJson(R"(**\"\\**)", R"(\"\\)")},
  };
  for (const AnnouncementCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentJson(BuildMessageContent(ComposeAnnouncement(c.today, c.nextDay))), c.json);
  }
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
      ComposeAnnouncement({kToday, kToday}, {kNext}),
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
