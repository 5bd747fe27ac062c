// What decoding a plan argument costs in memory, counted by the test program's own operator new.

#include <gtest/gtest.h>

#include <string>

#include "matrix-bot/matrix-bot.hpp"
#include "platform/base64/base64.hpp"
#include "tests/support/counting-new.hpp"

namespace {

using testsupport::Allocated;
using testsupport::kSmall;

TEST(PlanMemory, PlanCostsItsBytesAndRecords) {
  // A record with an unknown key holding the numbers, in base64: the decoded bytes are kept
  // while they are read, the numbers are not.
  std::string json = R"([{"hour":"1","x":)" + testsupport::Numbers() + "}]";
  json.append((3 - json.size() % 3) % 3, ' ');  // so that the base64 needs no pad characters
  const std::string argument = platform::base64::Encode(json);
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixbot::Base64DecodeAndUnmarshal(argument)->at(0).Hour, "1"); }),
            json.size() + kSmall);
}

}  // namespace
