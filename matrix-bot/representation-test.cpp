// The log form of a plan's records, alone and in the log's lists.

#include <gtest/gtest.h>

#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "platform/log/log.hpp"

namespace {

using matrixbot::Representation;
using platform::log::FormatOperands;

TEST(RepresentationLog, ListsAndRecords) {
  const Representation today{"3", "7b", "KL", "MZ", "Mathe", "A12", "Aufgaben"};
  const Representation next{"1", "10a", "RT", "BO", "Englisch", "B7", ""};
  const std::vector<Representation> none;
  EXPECT_EQ(FormatOperands(none), "[]");
  EXPECT_EQ(FormatOperands(none, none), "[] []");
  // The empty note of the first record still gets its separator, which is why a space stands
  // before the closing brace.
  EXPECT_EQ(FormatOperands(std::vector{next}, std::vector{today}),
            "[{1 10a RT BO Englisch B7 }] [{3 7b KL MZ Mathe A12 Aufgaben}]");
  // Seven empty fields leave the six separators between them, so an empty record is six spaces in
  // braces.
  EXPECT_EQ(FormatOperands(std::vector{Representation{}, Representation{}}), "[{      } {      }]");
}

}  // namespace
