/*
 * Fetches the IDs of the joined rooms; the reading is left to the shared string list reader, which
 * gets the answer's name for its error texts and the key to look for.
 */
#include "check/calls/joined-rooms.hpp"

#include "check/calls/string-list.hpp"
#include "matrix-client/request.hpp"

namespace check::calls {

platform::Result<std::vector<std::string>> ReadJoinedRoomsAnswer(std::string_view body) {
  return ReadStringListAnswer(body, "joined rooms answer", "joined_rooms");
}

platform::Result<std::vector<std::string>> GetJoinedRooms(matrixclient::Client& client) {
  return Perform(client, {.method = "GET", .segments = {"joined_rooms"}, .body = std::nullopt}, ReadJoinedRoomsAnswer);
}

}  // namespace check::calls
