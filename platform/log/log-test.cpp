#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "platform/log/log.hpp"

namespace {

using matrixbot::Representation;
using platform::log::FormatOperands;

TEST(LogFormat, OperandsJoinedBySingleSpaces) {
  EXPECT_EQ(FormatOperands(3), "3");
  EXPECT_EQ(FormatOperands(std::string("a b"), 12), "a b 12");
  EXPECT_EQ(FormatOperands("failed to load yaml file", platform::Error{"open x: no such file or directory"}),
            "failed to load yaml file open x: no such file or directory");
  // Texts go out unchanged, line breaks included.
  EXPECT_EQ(FormatOperands(std::string("a\nb\n")), "a\nb\n");
}

TEST(LogFormat, ListsAndRecords) {
  const Representation today{"3", "7b", "KL", "MZ", "Mathe", "A12", "Aufgaben"};
  const Representation next{"1", "10a", "RT", "BO", "Englisch", "B7", ""};
  const std::vector<Representation> none;
  EXPECT_EQ(FormatOperands(none), "[]");
  EXPECT_EQ(FormatOperands(none, none), "[] []");
  EXPECT_EQ(FormatOperands(std::vector{next}, std::vector{today}),
            "[{1 10a RT BO Englisch B7 }] [{3 7b KL MZ Mathe A12 Aufgaben}]");
  EXPECT_EQ(FormatOperands(std::vector{Representation{}, Representation{}}), "[{      } {      }]");
}

TEST(LogFormat, PrefixIsLocalTimeWithoutFractions) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(platform::log::Prefix(0), "1970/01/01 00:00:00 ");
  EXPECT_EQ(platform::log::Prefix(1766262896), "2025/12/20 20:34:56 ");
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(platform::log::Prefix(1766262896), "2025/12/20 21:34:56 ");
  EXPECT_EQ(platform::log::Prefix(1751061600), "2025/06/28 00:00:00 ");  // summer time
}

}  // namespace
