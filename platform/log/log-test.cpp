#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/log/log.hpp"

namespace {

using platform::log::FormatOperands;

TEST(LogFormat, OperandsJoinedBySingleSpaces) {
  EXPECT_EQ(FormatOperands(3), "3");
  EXPECT_EQ(FormatOperands(std::string("a b"), 12), "a b 12");
  EXPECT_EQ(FormatOperands("failed to load yaml file", platform::Error{"open x: no such file or directory"}),
            "failed to load yaml file open x: no such file or directory");
  // Texts go out unchanged, line breaks included.
  EXPECT_EQ(FormatOperands(std::string("a\nb\n")), "a\nb\n");
}

TEST(LogFormat, ListsInBrackets) {
  EXPECT_EQ(FormatOperands(std::vector<int>{}), "[]");
  EXPECT_EQ(FormatOperands(std::vector<int>{}, std::vector<int>{}), "[] []");
  EXPECT_EQ(FormatOperands(std::vector<std::string>{"a b", "", "c"}, std::vector{1, 2}), "[a b  c] [1 2]");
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
