#include <gtest/gtest.h>

#include "matrix-bot/matrix-bot.hpp"

namespace {

using matrixbot::ComposeAnnouncement;
using matrixbot::Representation;

const Representation kToday{"3", "7b", "KL", "MZ", "Mathe", "A12", "Aufgaben"};
const Representation kNext{"1", "10a", "RT", "BO", "Englisch", "B7", ""};
const std::string kTodaySection =
    "<b>Vertretung - Heute</b><br>Stunde: <b>3</b><br>Klasse: <b>7b</b><br>Vertreter: <b>KL</b><br>Lehrer: "
    "<b>MZ</b><br>Fach: <b>Mathe</b><br>Raum: <b>A12</b><br>Hinweis: <b>Aufgaben</b><br>";
const std::string kNextSection =
    "<br><b>Vertretung - N\xc3\xa4" "chster Tag</b><br>Stunde: <b>1</b><br>Klasse: <b>10a</b><br>Vertreter: "
    "<b>RT</b><br>Lehrer: <b>BO</b><br>Fach: <b>Englisch</b><br>Raum: <b>B7</b><br>Hinweis: <b></b><br>";

TEST(Announcement, Sections) {
  EXPECT_EQ(ComposeAnnouncement({kToday}, {kNext}), kTodaySection + kNextSection);
  EXPECT_EQ(ComposeAnnouncement({}, {kNext}), kNextSection);
  EXPECT_EQ(ComposeAnnouncement({kToday}, {}), kTodaySection);
  EXPECT_EQ(ComposeAnnouncement({}, {}), "");
}

TEST(Announcement, BlocksInOrderWithValuesUntouched) {
  const Representation odd{" 1 ", "<i>x</i>", "a&amp;b", "Zo\xc3\xab", "line\nbreak", "", "*"};
  const std::string msg = ComposeAnnouncement({odd, odd}, {});
  const std::string block =
      "<br>Stunde: <b> 1 </b><br>Klasse: <b><i>x</i></b><br>Vertreter: <b>a&amp;b</b><br>Lehrer: "
      "<b>Zo\xc3\xab</b><br>Fach: <b>line\nbreak</b><br>Raum: <b></b><br>Hinweis: <b>*</b><br>";
  EXPECT_EQ(msg, "<b>Vertretung - Heute</b>" + block + block);
}

}  // namespace
