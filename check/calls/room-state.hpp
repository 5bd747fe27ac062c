#pragma once

// Reading one state event of a room.

#include <optional>
#include <string>
#include <string_view>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET rooms/{roomId}/state/{eventType}/{stateKey}: the event's content as the answer's JSON text,
// or nothing when the homeserver answers 404 M_NOT_FOUND (the room has no such state).
platform::Result<std::optional<std::string>> GetRoomState(matrixclient::Client& client, std::string_view roomId,
                                                          std::string_view eventType, std::string_view stateKey);

}  // namespace check::calls
