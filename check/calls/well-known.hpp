#pragma once

// Where a server name's client API lives: its /.well-known/matrix/client.

#include <string>
#include <string_view>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET /.well-known/matrix/client at the root of the client's scheme, host and port: the answer's
// m.homeserver.base_url, empty when it names none.
platform::Result<std::string> GetWellKnownBaseUrl(matrixclient::Client& client);

// A JSON object; "m.homeserver", when present, an object whose "base_url" is a string.
platform::Result<std::string> ReadWellKnownAnswer(std::string_view body);

}  // namespace check::calls
