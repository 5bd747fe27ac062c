/*
 * Asks the homeserver for one piece of a room's state and treats its absence as a result, not a
 * failure. GetRoomState sends a single GET, and only a failure text that starts exactly like the
 * one for M_NOT_FOUND becomes an empty optional; other failures go to the caller unchanged.
 */
#include "matrix-client/room-state.hpp"

#include <vector>

#include "matrix-client/request.hpp"

namespace matrixclient {

platform::Result<std::optional<std::string>> GetRoomState(Client& client, std::string_view roomId,
                                                          std::string_view eventType, std::string_view stateKey) {
  const std::vector<std::string> segments = {"rooms", std::string(roomId), "state", std::string(eventType),
                                             std::string(stateKey)};
  auto body = Perform(client, {.method = "GET", .segments = segments, .body = std::nullopt});
  if (body) return std::optional<std::string>(std::move(*body));

  // A failure carries only its text, whose form is fixed: "failed to GET <path>: M_NOT_FOUND (HTTP 404): ...".
  std::vector<std::string> path = client.Prefix;
  // Must be joined just as the request joins it, prefix first, or the texts would no longer match.
  path.insert(path.end(), segments.begin(), segments.end());
  const std::string notFound = "failed to GET " + platform::url::BuildRequestUrl(client.HomeserverUrl, path, {}).decodedPath +
                               ": M_NOT_FOUND (HTTP 404): ";
  // The comparison stops before the homeserver's own message, which may vary. A 404 with another
  // code stays a failure.
  if (body.error().text.starts_with(notFound)) return std::optional<std::string>();
  return std::unexpected(std::move(body.error()));
}

}  // namespace matrixclient
