// The answers of the setup check's calls that are lists or a single string.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/calls/devices.hpp"
#include "check/calls/directory.hpp"
#include "check/calls/joined-rooms.hpp"
#include "check/calls/login-flows.hpp"
#include "check/calls/versions.hpp"
#include "check/calls/well-known.hpp"

namespace {

using namespace check::calls;

// The readers take the body text alone, so no client or server is needed. Error texts are compared
// whole, because they tell which key had the wrong type.
TEST(CallAnswers, ListsAndTheirTypes) {
  using Strings = std::vector<std::string>;
  // Keys that the reader does not use, here an object, are skipped whatever their type.
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":["r0.6.1","v1.1"],"unstable_features":{"x":true}})").value(),
            (Strings{"r0.6.1", "v1.1"}));
  // A JSON null as the whole answer reads as an object without keys, and so does a null list.
  EXPECT_EQ(ReadVersionsAnswer("null").value(), Strings{});
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":null})").value(), Strings{});
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":"r0.6.1"})").error().text,
            "cannot unmarshal string into \"versions\" of type array");
  // One wrong element fails the whole answer; the good "r0" before it is not returned.
  EXPECT_EQ(ReadVersionsAnswer(R"({"versions":["r0",1]})").error().text,
            "cannot unmarshal number into an element of \"versions\" of type string");
  EXPECT_EQ(ReadVersionsAnswer("[]").error().text, "cannot unmarshal array into versions answer of type object");

  EXPECT_EQ(ReadJoinedRoomsAnswer(R"({"joined_rooms":["!a:x","!b:x"]})").value(), (Strings{"!a:x", "!b:x"}));
  EXPECT_EQ(ReadJoinedRoomsAnswer(R"({})").value(), Strings{});
  EXPECT_FALSE(ReadJoinedRoomsAnswer(R"({"joined_rooms":{}})"));

  // The second device has no "device_id" but still adds an entry, an empty text, so the list keeps
  // one entry per device.
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":[{"device_id":"A","display_name":null,"last_seen_ts":1},)"
                              R"({"last_seen_ip":"::1"}]})")
                .value(),
            (Strings{"A", ""}));
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":null})").value(), Strings{});
  // A repeated key ends with its last value: the empty second array replaces the first, and "A" is
  // gone.
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":[{"device_id":"A"}],"devices":[]})").value(), Strings{});
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":{}})").error().text,
            "cannot unmarshal object into \"devices\" of type array");
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":["A"]})").error().text,
            "cannot unmarshal string into an element of \"devices\" of type object");
  // The error names the member inside the device, not the list around it.
  EXPECT_EQ(ReadDevicesAnswer(R"({"devices":[{"device_id":7}]})").error().text,
            "cannot unmarshal number into \"device_id\" of type string");

  // The types come back in the order of the answer, which need not put the password login first.
  EXPECT_EQ(
      ReadLoginFlowsAnswer(R"({"flows":[{"type":"m.login.sso","identity_providers":[]},{"type":"m.login.password"}]})")
          .value(),
      (Strings{"m.login.sso", "m.login.password"}));
  // The second "flows" replaces the first and is not appended to it.
  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":[{"type":"a"}],"flows":[{"type":"b"}]})").value(), Strings{"b"});
  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":["m.login.password"]})").error().text,
            "cannot unmarshal string into a flow of type object");
  EXPECT_EQ(ReadLoginFlowsAnswer(R"({"flows":[{"type":1}]})").error().text,
            "cannot unmarshal number into \"flows.type\" of type string");

  EXPECT_EQ(ReadRoomAliasAnswer(R"({"room_id":"!a:x","servers":["x"]})").value(), "!a:x");
  // No "room_id" is a success with an empty text, so a caller has to test for that itself.
  EXPECT_EQ(ReadRoomAliasAnswer("null").value(), "");
  EXPECT_EQ(ReadRoomAliasAnswer(R"({"room_id":5})").error().text,
            "cannot unmarshal number into \"room_id\" of type string");

  // Only the base URL under "m.homeserver" counts, and its final slash is kept as sent.
  EXPECT_EQ(ReadWellKnownAnswer(R"({"m.homeserver":{"base_url":"https://matrix.example.org/"},)"
                                R"("m.identity_server":{"base_url":"https://id.example.org"}})")
                .value(),
            "https://matrix.example.org/");
  // An identity server's URL is not taken in place of the missing homeserver's.
  EXPECT_EQ(ReadWellKnownAnswer(R"({"m.identity_server":{"base_url":"https://id.example.org"}})").value(), "");
  EXPECT_EQ(ReadWellKnownAnswer(R"({"m.homeserver":{"base_url":1}})").error().text,
            "cannot unmarshal number into \"m.homeserver.base_url\" of type string");
  // A web page in place of JSON is a failure, unlike JSON that merely lacks the key.
  EXPECT_FALSE(ReadWellKnownAnswer("<html><body>Not Found</body></html>"));
}

}  // namespace
