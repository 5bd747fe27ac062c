#pragma once

// The room directory: which room an alias names.

#include <string>
#include <string_view>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET directory/room/{alias}: the answer's "room_id".
platform::Result<std::string> ResolveRoomAlias(matrixclient::Client& client, std::string_view alias);

// A JSON object whose "room_id", when present, is a string; JSON null counts as no keys.
platform::Result<std::string> ReadRoomAliasAnswer(std::string_view body);

}  // namespace check::calls
