// What reading costs in memory, counted by the test program's own operator new: values that no
// reader asks for must cost nothing, however many there are.

#include <gtest/gtest.h>

#include <string>

#include "platform/json/json-record.hpp"
#include "tests/support/counting-new.hpp"

namespace {

using testsupport::Allocated;
using testsupport::kSmall;
using testsupport::Numbers;

TEST(JsonMemory, SkippedValuesCostNothing) {
  const std::string numbers = Numbers();
  const std::string nested = R"({"a":[{"b":)" + numbers + R"(,"c":"x"}],"d":)" + numbers + "}";
  EXPECT_LT(Allocated([&] { ASSERT_TRUE(platform::json::Read(numbers)); }), kSmall);
  EXPECT_LT(Allocated([&] {
              const auto top = platform::json::Read(nested);
              ASSERT_TRUE(top);
              ASSERT_TRUE(ForEachMember(
                  *top, [](std::string_view, const platform::json::Value&) { return platform::Result<void>(); }));
            }),
            kSmall);
}

}  // namespace
