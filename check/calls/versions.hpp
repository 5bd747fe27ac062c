#pragma once

// The versions of the Client-Server API that the homeserver announces.

#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET /_matrix/client/versions, the one call outside the client's versioned path prefix.
// Gives the answer's "versions", e.g. "r0.6.1" or "v1.1".
platform::Result<std::vector<std::string>> GetVersions(matrixclient::Client& client);

// A JSON object whose "versions", when present, is an array of strings.
platform::Result<std::vector<std::string>> ReadVersionsAnswer(std::string_view body);

}  // namespace check::calls
