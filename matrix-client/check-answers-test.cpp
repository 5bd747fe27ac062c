// The answers of the setup check's calls, and the event size as a homeserver counts it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix-client/canonical-json.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/devices.hpp"
#include "matrix-client/directory.hpp"
#include "matrix-client/joined-rooms.hpp"
#include "matrix-client/login-flows.hpp"
#include "matrix-client/power-levels.hpp"
#include "matrix-client/versions.hpp"

namespace {

using namespace matrixclient;

// A JSON text and the number of bytes it takes once rewritten compactly.
struct SizeCase {
  const char* json;
  std::size_t size;  // len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode())
};

// Sizes count bytes, not characters, and ignore how the input was spaced or escaped. In the second
// row the framing {"k":""} takes 8 bytes, ä takes 2 and U+2028 takes 3, which makes 13. In the
// third, five short escapes take 10 bytes, two long ones 12, DEL 1, the escaped quote and
// backslash 4, and the brackets, quotes and comma 7, which makes 34.
TEST(CanonicalJsonSize, AsAHomeserverWritesIt) {
  const SizeCase cases[] = {
      // The writer's escapes of < > & count as the characters themselves.
      {R"({"a":"\u003c\u0026\u003e"})", 11},
      {R"({"k":"ä\u2028"})", 13},
      // Short escapes for \b \f \n \r \t, six bytes for other control characters, none for DEL.
      {R"(["\b\f\n\r\t\u0001\u001f\u007f","\"\\"])", 34},
      {"{}", 2},
      {" [ ] ", 2},
      {R"({"a":[1,-25,true,false,null],"b":{}})", 36},
      {R"({"x":{"y":{"z":[[]]}}})", 22},
      // A lone surrogate is read as U+FFFD, three bytes.
      {R"(["\ud800"])", 7},
  };
  for (const SizeCase& c : cases) {
    auto size = CanonicalJsonSize(c.json);
    ASSERT_TRUE(size) << c.json << ": " << size.error().text;
    EXPECT_EQ(*size, c.size) << c.json;
  }
  // An unfinished text gives an error, not the size of the part that was read.
  EXPECT_FALSE(CanonicalJsonSize("{"));
}

TEST(CanonicalJsonSize, ContentCountsMarkupOnce) {
  const MessageContent content = BuildMessageContent("<b>a&amp;b</b>");
  const std::string wire = ContentJson(content);
  auto size = CanonicalJsonSize(wire);
  ASSERT_TRUE(size);
  // Each of < > & costs six bytes on the wire and one at the homeserver.
  std::size_t escapes = 0;
  for (std::size_t at = wire.find("\\u00"); at != std::string::npos; at = wire.find("\\u00", at + 1)) ++escapes;
  // Without this check, a body that produced no escapes would let the comparison below pass
  // without testing the difference.
  EXPECT_GT(escapes, 0u);
  // Six bytes on the wire against one makes five fewer for each escape; nothing else in this
  // content may differ in size.
  EXPECT_EQ(*size, wire.size() - 5 * escapes);
}

// One power levels content with the levels expected from it. When error is set, own and needed are
// not looked at.
struct PowerLevelsCase {
  const char* name;
  const char* content;
  std::int64_t own, needed;  // for @bot:x and m.room.message
  const char* error;         // empty when it reads
};

// An entry for the user or event type beats the default, even a higher one: 40 applies although
// events_default is 60. An entry for another user or event does not count, so the third row falls
// back to 5 and 7. With neither entry nor default the level is 0. Integers written as strings are
// accepted with a sign, whereas fractions, words and empty strings are refused with the offending
// text.
TEST(PowerLevels, LevelsAndTheirDefaults) {
  const PowerLevelsCase cases[] = {
      {"empty", "{}", 0, 0, ""},
      {"entries", R"({"users":{"@bot:x":50},"events":{"m.room.message":40},"events_default":60})", 50, 40, ""},
      {"defaults", R"({"users":{"@other:x":100},"users_default":5,"events":{"m.room.name":50},"events_default":7})", 5, 7, ""},
      {"null entries fall back to the defaults", R"({"users":{"@bot:x":null},"users_default":3,"events":null})", 3, 0, ""},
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
    // A non-empty error text marks a row that must fail.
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

// The readers share a pattern: a missing or null list reads as empty, and another type is an
// error. A single bad element fails the whole answer, so no partial list is returned.
TEST(CheckAnswers, ListsAndTheirTypes) {
  using Strings = std::vector<std::string>;
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":["r0.6.1","v1.1"],"unstable_features":{"x":true}})").value(),
            (Strings{"r0.6.1", "v1.1"}));
  EXPECT_EQ(ReadVersionsAnswer("null").value(), Strings{});
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":null})").value(), Strings{});
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":"r0.6.1"})").error().text,
            "cannot unmarshal string into \"versions\" of type array");
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":["r0",1]})").error().text,
            "cannot unmarshal number into an element of \"versions\" of type string");
  EXPECT_EQ(ReadVersionsAnswer("[]").error().text, "cannot unmarshal array into versions answer of type object");

  EXPECT_EQ(ReadJoinedRoomsAnswer(R"({"joined_rooms":["!a:x","!b:x"]})").value(), (Strings{"!a:x", "!b:x"}));
  EXPECT_EQ(ReadJoinedRoomsAnswer(R"({})").value(), Strings{});
  EXPECT_FALSE(ReadJoinedRoomsAnswer(R"({"joined_rooms":{}})"));

  // A device without a device_id still gets an entry, an empty string, so the list is as long as
  // the array.
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":[{"device_id":"A","display_name":null,"last_seen_ts":1},)"
                              R"({"last_seen_ip":"::1"}]})")
                .value(),
            (Strings{"A", ""}));
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":null})").value(), Strings{});
  // A repeated list replaces the earlier one and is not appended to it, so the later empty array
  // discards "A".
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":[{"device_id":"A"}],"devices":[]})").value(), Strings{});
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":{}})").error().text, "cannot unmarshal object into \"devices\" of type array");
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":["A"]})").error().text,
            "cannot unmarshal string into an element of \"devices\" of type object");
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":[{"device_id":7}]})").error().text,
            "cannot unmarshal number into \"device_id\" of type string");

  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":[{"type":"m.login.sso","identity_providers":[]},{"type":"m.login.password"}]})")
                .value(),
            (Strings{"m.login.sso", "m.login.password"}));
  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":[{"type":"a"}],"flows":[{"type":"b"}]})").value(), Strings{"b"});
  // The wording differs from that for devices: an element is called a flow here, and its member is
  // named with the path flows.type.
  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":["m.login.password"]})").error().text,
            "cannot unmarshal string into a flow of type object");
  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":[{"type":1}]})").error().text,
            "cannot unmarshal number into \"flows.type\" of type string");

  EXPECT_EQ(ReadRoomAliasAnswer(R"({"room_id":"!a:x","servers":["x"]})").value(), "!a:x");
  // A null answer gives an empty room ID and no error, so a caller has to check for the empty text
  // itself.
  EXPECT_EQ(ReadRoomAliasAnswer("null").value(), "");
  EXPECT_EQ(ReadRoomAliasAnswer(R"({"room_id":5})").error().text, "cannot unmarshal number into \"room_id\" of type string");
}

}  // namespace
