/*
 * Looks up the room ID behind a room alias: one GET under the client's prefix, whose body is
 * parsed and searched for a single member.
 */
#include "matrix-client/directory.hpp"

#include "matrix-client/answer.hpp"
#include "matrix-client/request.hpp"

namespace matrixclient {

// Other members are skipped whatever their type. Without "room_id" the result is an empty string,
// not an error.
platform::Result<std::string> ReadRoomAliasAnswer(std::string_view body) {
  using platform::json::Kind;
  auto document = platform::json::Parse(body);
  if (!document) return std::unexpected(std::move(document.error()));
  const Kind kind = document->nodes[0].kind;
  std::string roomId;
  // A null body also counts as success with an empty ID.
  if (kind == Kind::Null) return roomId;
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "room alias answer", "object"));
  auto read = ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    if (platform::json::KeyMatches(key, "room_id")) return ReadString(*document, value, "room_id", roomId);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return roomId;
}

platform::Result<std::string> ResolveRoomAlias(Client& client, std::string_view alias) {
  // The alias is one path segment, and the request has no body.
  auto body = Perform(client, "GET", {"directory", "room", std::string(alias)}, std::nullopt);
  if (!body) return std::unexpected(std::move(body.error()));
  auto roomId = ReadRoomAliasAnswer(*body);
  // Only parse failures get this prefix; errors from Perform pass unchanged.
  if (!roomId) return platform::Fail("failed to unmarshal response body: " + roomId.error().text);
  return roomId;
}

}  // namespace matrixclient
