#pragma once

// The rooms that the logged-in user is a member of.

#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET joined_rooms: the room IDs.
platform::Result<std::vector<std::string>> GetJoinedRooms(matrixclient::Client& client);

// A JSON object whose "joined_rooms", when present, is an array of strings.
platform::Result<std::vector<std::string>> ReadJoinedRoomsAnswer(std::string_view body);

}  // namespace check::calls
