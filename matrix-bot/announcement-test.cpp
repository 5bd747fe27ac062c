/*
 * Pins the announcement from the plan records to the JSON text that is sent. The first tests
 * compare the HTML alone; the table test passes that HTML on through BuildMessageContent and
 * ContentJson and compares the whole result. There the HTML becomes "formatted_body" and a plain
 * text with asterisks for bold becomes "body". Expected texts are spelled out in constants that
 * the cases join, so a change of wording or line breaks in the announcement has to be made in both
 * the HTML and the JSON constants.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/content.hpp"

namespace {

using matrixbot::ComposeAnnouncement;
using matrixbot::Representation;
using matrixclient::BuildMessageContent;
using matrixclient::ContentJson;

const Representation kToday{"3", "7b", "KL", "MZ", "Mathe", "A12", "Aufgaben"};
// The empty last field shows that a line is written even without a value, as "<b></b>".
const Representation kNext{"1", "10a", "RT", "BO", "Englisch", "B7", ""};
const std::string kTodaySection =
    "<b>Vertretung - Heute</b><br>Stunde: <b>3</b><br>Klasse: <b>7b</b><br>Vertreter: <b>KL</b><br>Lehrer: "
    "<b>MZ</b><br>Fach: <b>Mathe</b><br>Raum: <b>A12</b><br>Hinweis: <b>Aufgaben</b><br>";
// The literal is split after \xa4 because a hex escape takes every hex digit that follows, and the
// 'c' of "chster" is one.
const std::string kNextSection =
    "<br><b>Vertretung - N\xc3\xa4"
    "chster Tag</b><br>Stunde: <b>1</b><br>Klasse: <b>10a</b><br>Vertreter: "
    "<b>RT</b><br>Lehrer: <b>BO</b><br>Fach: <b>Englisch</b><br>Raum: <b>B7</b><br>Hinweis: <b></b><br>";

// The sections are joined with nothing between them: the next day's own leading "<br>" separates
// them, and it stays when there is no section for today.
TEST(Announcement, Sections) {
  EXPECT_EQ(ComposeAnnouncement({kToday}, {kNext}), kTodaySection + kNextSection);
  EXPECT_EQ(ComposeAnnouncement({}, {kNext}), kNextSection);
  EXPECT_EQ(ComposeAnnouncement({kToday}, {}), kTodaySection);
  EXPECT_EQ(ComposeAnnouncement({}, {}), "");
}

// Markup, a character reference, a line feed and outer spaces must all come through unchanged.
// Using the same record twice shows one heading for the section and one full block for each
// record, duplicates included.
TEST(Announcement, BlocksInOrderWithValuesUntouched) {
  const Representation odd{" 1 ", "<i>x</i>", "a&amp;b", "Zo\xc3\xab", "line\nbreak", "", "*"};
  const std::string msg = ComposeAnnouncement({odd, odd}, {});
  const std::string block =
      "<br>Stunde: <b> 1 </b><br>Klasse: <b><i>x</i></b><br>Vertreter: <b>a&amp;b</b><br>Lehrer: "
      "<b>Zo\xc3\xab</b><br>Fach: <b>line\nbreak</b><br>Raum: <b></b><br>Hinweis: <b>*</b><br>";
  EXPECT_EQ(msg, "<b>Vertretung - Heute</b>" + block + block);
}

// The JSON of a content with all four keys; body and html as they stand in the JSON text.
std::string FullJson(std::string_view body, std::string_view html) {
  // The result is compared as text, so the order of the keys is part of what is tested.
  return std::string(R"({"msgtype":"m.text","body":")") + std::string(body) +
         R"(","format":"org.matrix.custom.html","formatted_body":")" + std::string(html) + R"("})";
}

const std::string kTodayHeadingBody = "**Vertretung - Heute**";
// In a raw literal \n stays a backslash and an 'n', which is how a line feed looks inside the JSON
// text.
const std::string kTodayEntryBody =
    R"(Stunde: **3**\nKlasse: **7b**\nVertreter: **KL**\nLehrer: **MZ**\nFach: **Mathe**\nRaum: **A12**\nHinweis: **Aufgaben**)";
const std::string kTodayHeadingHtml = R"(\u003cb\u003eVertretung - Heute\u003c/b\u003e)";
const std::string kTodayEntryHtml =
    R"(\u003cbr\u003eStunde: \u003cb\u003e3\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e7b\u003c/b\u003e)"
    R"(\u003cbr\u003eVertreter: \u003cb\u003eKL\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003eMZ\u003c/b\u003e)"
    R"(\u003cbr\u003eFach: \u003cb\u003eMathe\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003eA12\u003c/b\u003e)"
    R"(\u003cbr\u003eHinweis: \u003cb\u003eAufgaben\u003c/b\u003e\u003cbr\u003e)";
// Starts without a line break, although the HTML of the same section starts with "<br>". The empty
// note leaves its two pairs of bold markers side by side, "****".
const std::string kNextBody =
    "**Vertretung - N\xc3\xa4"
    R"(chster Tag**\nStunde: **1**\nKlasse: **10a**\nVertreter: **RT**\nLehrer: **BO**\nFach: **Englisch**\nRaum: **B7**\nHinweis: ****)";
// The first piece is an ordinary literal because it needs \x escapes, so its JSON backslashes are
// doubled; the raw pieces after it keep single ones.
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
  // `body` brings its own bold markers, while `html` goes between the fixed <b> tags. A full line
  // is passed for the fallback because the value can change what stands there: "<i>x</i>" gives
  // "**_x_**".
  return FullJson(
      R"(**Vertretung - Heute**\nStunde: )" + std::string(body) +
          R"(\nKlasse: ****\nVertreter: ****\nLehrer: ****\nFach: ****\nRaum: ****\nHinweis: ****)",
      kTodayHeadingHtml + R"(\u003cbr\u003eStunde: \u003cb\u003e)" + std::string(html) +
          R"(\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e\u003c/b\u003e)"
          R"(\u003cbr\u003eVertreter: \u003cb\u003e\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003e\u003c/b\u003e)"
          R"(\u003cbr\u003eFach: \u003cb\u003e\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003e\u003c/b\u003e)"
          R"(\u003cbr\u003eHinweis: \u003cb\u003e\u003c/b\u003e\u003cbr\u003e)");
}

Representation WithHour(std::string hour) { return {std::move(hour), "", "", "", "", "", ""}; }

// `json` is the complete expected text, and `name` labels the case in a failure.
struct AnnouncementCase {
  const char* name;
  std::vector<Representation> today;
  std::vector<Representation> nextDay;
  std::string json;
};

// The one-value cases show how the two forms differ: "formatted_body" keeps the value except that
// a line feed becomes "<br>", while the fallback is tidied. So "a\r\nb" gives a, CR, "<br>", b in
// the HTML but a, line feed, b in the fallback, and tabs around and inside "a b" are trimmed at
// the ends and become four spaces in the middle.
TEST(Announcement, ContentAsItGoesOut) {
  const AnnouncementCase cases[] = {
      {"one entry: eight lines, no line feed at the end",
       {kToday},
       {},
       FullJson(kTodayHeadingBody + R"(\n)" + kTodayEntryBody, kTodayHeadingHtml + kTodayEntryHtml)},
      {"two entries one empty line apart",
       {kToday, kToday},
       {},
       FullJson(kTodayHeadingBody + R"(\n)" + kTodayEntryBody + R"(\n\n)" + kTodayEntryBody,
                kTodayHeadingHtml + kTodayEntryHtml + kTodayEntryHtml)},
      {"next day only: no empty first line, the umlaut unescaped", {}, {kNext}, FullJson(kNextBody, kNextHtml)},
      {"both days one empty line apart",
       {kToday},
       {kNext},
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
      {"markup inside a value", {WithHour("<i>x</i>")}, {}, OneValueJson("**_x_**", R"(\u003ci\u003ex\u003c/i\u003e)")},
      {"markup closing the bold",
       {WithHour("</b>x<b>")},
       {},
       OneValueJson("****x****", R"(\u003c/b\u003ex\u003cb\u003e)")},
      {"a < followed by a space", {WithHour("a < b")}, {}, OneValueJson(R"(**a \u003c b**)", R"(a \u003c b)")},
      {"asterisk not escaped", {WithHour("*")}, {}, OneValueJson("*****", "*")},
      {"underscore not escaped", {WithHour("_")}, {}, OneValueJson("**_**", "_")},
      {"letters beyond ASCII", {WithHour("Zo\xc3\xab")}, {}, OneValueJson("**Zo\xc3\xab**", "Zo\xc3\xab")},
      {"quotation mark and backslash", {WithHour("\"\\")}, {}, OneValueJson(R"(**\"\\**)", R"(\"\\)")},
  };
  for (const AnnouncementCase& c : cases) {
    // The trace names the case in a failure, and EXPECT_EQ lets the loop go on, so one run reports
    // every case that differs.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentJson(BuildMessageContent(ComposeAnnouncement(c.today, c.nextDay))), c.json);
  }
}

}  // namespace
