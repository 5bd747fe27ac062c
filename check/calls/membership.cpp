/*
 * Finds out where one room stands for the logged-in user from a single sync answer. GetMembership
 * builds the filter, sends the request and passes the body on to ReadMembershipAnswer. That
 * descends from "rooms" through the section to the room, where ReadRoom and ReadOwnMember pick out
 * the user's own member event. The section decides the state, and the event supplies the sender
 * and tells a ban from a departure. Results travel through references to the caller's variables,
 * while the return values carry only errors.
 */
#include "check/calls/membership.hpp"

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace check::calls {
namespace {

using platform::json::Kind;
using platform::json::Value;

// The user's own m.room.member event in a list of events: its membership and sender.
platform::Result<void> ReadOwnMember(const Value& events, std::string_view userId, std::string& membership,
                                     std::string& sender) {
  // Anything but an array counts as no events, null included, and is not an error.
  if (events.kind() != Kind::Array) return {};
  return platform::json::ForEachElement(events, [&](const Value& event) -> platform::Result<void> {
    // Keys may come in any order, so the fields are collected first and the event is judged only
    // when it has been read to its end.
    std::string type, stateKey, eventSender, eventMembership;
    auto read = platform::json::ReadObject(event, "an event", [&](std::string_view key, const Value& value) {
      if (key == "type") return platform::json::ReadString(value, "\"type\"", type);
      if (key == "state_key") return platform::json::ReadString(value, "\"state_key\"", stateKey);
      if (key == "sender") return platform::json::ReadString(value, "\"sender\"", eventSender);
      if (key == "content")
        return platform::json::ReadObject(value, "\"content\"", [&](std::string_view k, const Value& v) {
          return k == "membership" ? platform::json::ReadString(v, "\"membership\"", eventMembership)
                                   : platform::Result<void>();
        });
      return platform::Result<void>();
    });
    if (!read) return read;
    // The last one counts: a timeline holds them in order.
    if (type == "m.room.member" && stateKey == userId) {
      // Both fields are replaced together, so the sender belongs to the event that set the
      // membership. For an "invite" by a reader followed by the user's own "leave", the result is
      // "leave" and the user.
      membership = std::move(eventMembership);
      sender = std::move(eventSender);
    }
    return {};
  });
}

// "invite_state", "timeline" or "state": objects whose "events" may hold the user's member event.
platform::Result<void> ReadRoom(const Value& room, std::string_view userId, std::string& membership,
                                std::string& sender) {
  return platform::json::ReadObject(room, "a room", [&](std::string_view key, const Value& value) {
    // Other parts of a room are skipped without a look at their type.
    if (key != "invite_state" && key != "timeline" && key != "state") return platform::Result<void>();
    return platform::json::ReadObject(value, "room events", [&](std::string_view k, const Value& events) {
      return k == "events" ? ReadOwnMember(events, userId, membership, sender) : platform::Result<void>();
    });
  });
}

}  // namespace

platform::Result<Membership> ReadMembershipAnswer(std::string_view body, std::string_view roomId,
                                                  std::string_view userId) {
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  Membership found;
  // The nested callbacks write into found, which starts as None with no sender. It stays so when
  // "rooms" is missing or the room is in no section, and that is a success.
  auto read = platform::json::ReadObject(*top, "sync answer", [&](std::string_view key, const Value& rooms) {
    if (key != "rooms") return platform::Result<void>();
    return platform::json::ReadObject(rooms, "\"rooms\"", [&](std::string_view section, const Value& listed) {
      // A section outside these three is ignored, so a room listed only there gives None.
      if (section != "join" && section != "invite" && section != "leave") return platform::Result<void>();
      return platform::json::ReadObject(listed, "a section of \"rooms\"", [&](std::string_view id, const Value& room) {
        if (id != roomId) return platform::Result<void>();
        std::string membership;
        // If the room was already met in an earlier section, its sender must not remain beside the
        // state set below.
        found.Sender.clear();
        if (auto done = ReadRoom(room, userId, membership, found.Sender); !done) return done;
        // The section outweighs the event: a room under "join" is Joined even when no member event
        // of the user was found, and the sender is then empty. Under "leave", "ban" gives Banned
        // and anything else, a missing event too, gives Left.
        if (section == "join")
          found.State = MembershipState::Joined;
        else if (section == "invite")
          found.State = MembershipState::Invited;
        else
          found.State = membership == "ban" ? MembershipState::Banned : MembershipState::Left;
        return platform::Result<void>();
      });
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return found;
}

platform::Result<Membership> GetMembership(matrixclient::Client& client, std::string_view roomId) {
  // Only this room's member events, left rooms included, nothing else; invitations are listed
  // for every room whatever the filter says.
  std::string filter = R"({"presence":{"types":[]},"account_data":{"types":[]},"room":{"rooms":[)";
  // Writes the ID as a JSON string with its quotation marks, which is why the text before and
  // after it has none.
  platform::json::AppendString(filter, roomId);
  filter += R"(],"include_leave":true,"timeline":{"types":["m.room.member"],"limit":1},)"
            R"("state":{"types":["m.room.member"]},"ephemeral":{"types":[]},"account_data":{"types":[]}}})";

  // Perform is called without a reader here, because reading this answer takes the room and user
  // IDs besides the body.
  auto answer = matrixclient::Perform(client, {.method = "GET",
                                               .segments = {"sync"},
                                               .body = std::nullopt,
                                               .params = {{"filter", std::move(filter)}, {"timeout", "0"}}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The user ID is compared with the state keys as it stands, so it must be the full ID, such as
  // "@planbot:localhost"; with another form no event would match.
  auto membership = ReadMembershipAnswer(answer->body, roomId, client.UserId);
  // Adds the HTTP status to the reader's error, which knows only the body.
  if (!membership) return std::unexpected(matrixclient::UnmarshalFailure(answer->status, membership.error()));
  return membership;
}

}  // namespace check::calls
