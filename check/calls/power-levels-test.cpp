/*
 * Feeds literal JSON through ReadPowerLevels and then through the two lookups, so that parsing and
 * defaulting are checked together. Each row of the table gives the content and either the two
 * levels that UserLevel and EventLevel must return or the exact failure text. Rows that expect a
 * failure end before the lookups.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "check/calls/power-levels.hpp"

namespace {

using namespace check::calls;

struct PowerLevelsCase {
  const char* name;
  const char* content;
  std::int64_t own, needed;  // for @bot:x and m.room.message
  const char* error;         // empty when it reads
};

TEST(PowerLevels, LevelsAndTheirDefaults) {
  // In the row "entries" @bot:x has its own 50 and m.room.message its own 40, so the
  // events_default of 60 must not show; in "defaults" only other keys are listed, which leaves 5
  // and 7.
  const PowerLevelsCase cases[] = {
      {"empty", "{}", 0, 0, ""},
      {"entries", R"({"users":{"@bot:x":50},"events":{"m.room.message":40},"events_default":60})", 50, 40, ""},
      {"defaults", R"({"users":{"@other:x":100},"users_default":5,"events":{"m.room.name":50},"events_default":7})", 5,
       7, ""},
      {"null entries fall back to the defaults", R"({"users":{"@bot:x":null},"users_default":3,"events":null})", 3, 0,
       ""},
      {"strings of older rooms", R"({"users":{"@bot:x":"-1"},"events_default":"+10"})", -1, 10, ""},
      {"keys taken exactly", R"({"Users":{"@bot:x":99},"users":{"@BOT:x":98}})", 0, 0, ""},
      {"later key wins", R"({"users_default":1,"users_default":2})", 2, 0, ""},
      {"fraction", R"({"users_default":1.5})", 0, 0, "\"users_default\" is not an integer: 1.5"},
      {"word", R"({"users":{"@bot:x":"lots"}})", 0, 0, "\"users.@bot:x\" is not an integer: lots"},
      {"empty string", R"({"events_default":""})", 0, 0, "\"events_default\" is not an integer: "},
      {"bool", R"({"events_default":true})", 0, 0, "cannot unmarshal bool into \"events_default\" of type integer"},
      {"users a list", R"({"users":[]})", 0, 0, "cannot unmarshal array into \"users\" of type object"},
      {"not an object", "[]", 0, 0, "cannot unmarshal array into power levels of type object"},
  };
  for (const PowerLevelsCase& c : cases) {
    auto levels = ReadPowerLevels(c.content);
    // A non-empty text marks a row that must fail; its own and needed are not looked at.
    if (*c.error) {
      ASSERT_FALSE(levels) << c.name;
      EXPECT_EQ(levels.error().text, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(levels) << c.name << ": " << levels.error().text;
    EXPECT_EQ(UserLevel(*levels, "@bot:x"), c.own) << c.name;
    EXPECT_EQ(EventLevel(*levels, "m.room.message"), c.needed) << c.name;
  }
}

}  // namespace
