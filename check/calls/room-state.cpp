/*
 * Fetches a state event's content and keeps three outcomes apart: a body, an empty optional for
 * state that does not exist, and an error for everything else.
 */
#include "check/calls/room-state.hpp"

#include <vector>

#include "matrix-client/request.hpp"

namespace check::calls {

platform::Result<std::optional<std::string>> GetRoomState(matrixclient::Client& client, std::string_view roomId,
                                                          std::string_view eventType, std::string_view stateKey) {
  const std::vector<std::string> segments = {"rooms", std::string(roomId), "state", std::string(eventType),
                                             std::string(stateKey)};
  auto answer = Perform(client, {.method = "GET", .segments = segments, .body = std::nullopt});
  if (answer) return std::optional<std::string>(std::move(answer->body));
  // Both must match: a 404 whose body lacks the errcode, such as an HTML page, stays an error.
  if (answer.error().status == 404 && answer.error().errcode == "M_NOT_FOUND") return std::optional<std::string>();
  return std::unexpected(std::move(answer.error()));
}

}  // namespace check::calls
