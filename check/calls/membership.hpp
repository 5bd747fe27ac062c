#pragma once

// The logged-in user's membership of one room, as an initial sync shows it.

#include <string>
#include <string_view>

#include "matrix-client/client.hpp"

namespace check::calls {

enum class MembershipState { Joined, Invited, Left, Banned, None };

struct Membership {
  MembershipState State = MembershipState::None;
  std::string Sender;  // who set it: the inviter, the user itself when it left, else who removed or banned it
};

// A sync answer: where roomId stands in "rooms" ("join", "invite" or "leave"), and the user's own
// m.room.member event there. A room in none of them was never joined, or is too old to be listed.
platform::Result<Membership> ReadMembershipAnswer(std::string_view body, std::string_view roomId,
                                                  std::string_view userId);

// GET sync with a filter for this room's member events and left rooms, without waiting.
platform::Result<Membership> GetMembership(matrixclient::Client& client, std::string_view roomId);

}  // namespace check::calls
