// The user's membership of a room as an initial sync shows it, in the shapes Synapse sends.

#include <gtest/gtest.h>

#include <string>

#include "check/calls/membership.hpp"

namespace {

using namespace check::calls;

// The user and room that the cases look for; the builders below paste such IDs in unescaped, so
// they must hold no quotation mark or backslash.
constexpr const char* kMe = "@planbot:localhost";
constexpr const char* kRoom = "!room:localhost";

// The state key is the user whom the event concerns, the sender the one who caused it: they differ
// for an invitation, a removal or a ban.
std::string Member(const std::string& stateKey, const std::string& sender, const std::string& membership) {
  return R"({"type":"m.room.member","state_key":")" + stateKey + R"(","sender":")" + sender +
         R"(","content":{"membership":")" + membership + R"("},"event_id":"$e"})";
}

// An invited room carries its events under "invite_state"; the other sections get them in
// "timeline", with an empty "state" beside it. Several events are passed as one text joined by
// commas.
std::string Sync(const std::string& section, const std::string& room, const std::string& events) {
  const std::string list = section == "invite" ? R"({"invite_state":{"events":[)" + events + "]}}"
                                               : R"({"timeline":{"events":[)" + events +
                                                     R"(],"limited":true},)"
                                                     R"("state":{"events":[]}})";
  return R"({"next_batch":"s1","rooms":{")" + section + R"(":{")" + room + R"(":)" + list + "}}}";
}

// Each case pairs a sync answer with the state and sender expected from it. A ban is listed under
// "leave" like a departure, so only the event's membership tells the two apart.
TEST(MembershipAnswer, WhereTheRoomStandsAndWhoSetIt) {
  struct Case {
    std::string body;
    MembershipState state;
    std::string sender;
  };
  const std::string reader = "@reader:localhost";
  const Case cases[] = {
      {Sync("join", kRoom, Member(kMe, kMe, "join")), MembershipState::Joined, kMe},
      // Others' member events beside the user's own, as in an invitation's stripped state.
      {Sync("invite", kRoom, Member(reader, reader, "join") + "," + Member(kMe, reader, "invite")),
       MembershipState::Invited, reader},
      {Sync("leave", kRoom, Member(kMe, kMe, "leave")), MembershipState::Left, kMe},
      {Sync("leave", kRoom, Member(kMe, reader, "leave")), MembershipState::Left, reader},
      {Sync("leave", kRoom, Member(kMe, reader, "ban")), MembershipState::Banned, reader},
      // The last of the user's events counts.
      {Sync("leave", kRoom, Member(kMe, reader, "invite") + "," + Member(kMe, kMe, "leave")), MembershipState::Left,
       kMe},
      {Sync("invite", "!other:localhost", Member(kMe, reader, "invite")), MembershipState::None, ""},
      {R"({"next_batch":"s1","rooms":{}})", MembershipState::None, ""},
      {R"({"next_batch":"s1"})", MembershipState::None, ""},
  };
  for (const Case& c : cases) {
    // Prints the body with a failed expectation, as the cases share the same lines.
    SCOPED_TRACE(c.body);
    auto membership = ReadMembershipAnswer(c.body, kRoom, kMe);
    // Must stop the test here, since the lines below dereference the result.
    ASSERT_TRUE(membership) << membership.error().text;
    EXPECT_EQ(membership->State, c.state);
    EXPECT_EQ(membership->Sender, c.sender);
  }
}

TEST(MembershipAnswer, WrongTypesFail) {
  EXPECT_FALSE(ReadMembershipAnswer("[]", kRoom, kMe));
  EXPECT_FALSE(ReadMembershipAnswer(R"({"rooms":[]})", kRoom, kMe));
  // Fails although the event has no state key and so is not the user's: types are checked while an
  // event is read, before it is known whose it is.
  EXPECT_FALSE(ReadMembershipAnswer(Sync("leave", kRoom, R"({"type":"m.room.member","sender":5})"), kRoom, kMe));
  EXPECT_FALSE(ReadMembershipAnswer("<html>", kRoom, kMe));
}

}  // namespace
