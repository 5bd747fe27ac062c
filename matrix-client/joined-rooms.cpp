/*
 * Asks the homeserver for the joined rooms with a GET and gives Perform the reader that turns the
 * answer's "joined_rooms" into a list of strings.
 */
#include "matrix-client/joined-rooms.hpp"

#include "matrix-client/request.hpp"
#include "matrix-client/string-list.hpp"

namespace matrixclient {

platform::Result<std::vector<std::string>> ReadJoinedRoomsAnswer(std::string_view body) {
  return ReadStringListAnswer(body, "joined rooms answer", "joined_rooms");
}

platform::Result<std::vector<std::string>> GetJoinedRooms(Client& client) {
  return Perform(client, {.method = "GET", .segments = {"joined_rooms"}, .body = std::nullopt}, ReadJoinedRoomsAnswer);
}

}  // namespace matrixclient
