/*
 * Asks the homeserver which room an alias names. ResolveRoomAlias passes the alias as a path
 * segment of its own, and ReadRoomAliasAnswer takes the room ID from the body that Perform
 * obtained.
 */
#include "check/calls/directory.hpp"

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace check::calls {

platform::Result<std::string> ReadRoomAliasAnswer(std::string_view body) {
  using platform::json::Kind;
  using platform::json::Value;
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  std::string roomId;
  // Still empty here, the same result as for an object without "room_id"; the caller cannot tell
  // the two apart.
  if (top->kind() == Kind::Null) return roomId;
  if (top->kind() != Kind::Object)
    return platform::Fail(platform::json::Mismatch(top->kind(), "room alias answer", "object"));
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    if (key == "room_id") return ReadString(value, "\"room_id\"", roomId);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return roomId;
}

platform::Result<std::string> ResolveRoomAlias(matrixclient::Client& client, std::string_view alias) {
  return Perform(client, {.method = "GET", .segments = {"directory", "room", std::string(alias)}, .body = std::nullopt},
                 ReadRoomAliasAnswer);
}

}  // namespace check::calls
