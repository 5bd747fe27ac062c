#include "matrix-client/joined-rooms.hpp"

#include "matrix-client/request.hpp"
#include "matrix-client/string-list.hpp"

namespace matrixclient {

platform::Result<std::vector<std::string>> ReadJoinedRoomsAnswer(std::string_view body) {
  return ReadStringListAnswer(body, "joined rooms answer", "joined_rooms");
}

platform::Result<std::vector<std::string>> GetJoinedRooms(Client& client) {
  auto body = Perform(client, "GET", {"joined_rooms"}, std::nullopt);
  if (!body) return std::unexpected(std::move(body.error()));
  auto rooms = ReadJoinedRoomsAnswer(*body);
  if (!rooms) return platform::Fail("failed to unmarshal response body: " + rooms.error().text);
  return rooms;
}

}  // namespace matrixclient
