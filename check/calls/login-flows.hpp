#pragma once

// The login types that the homeserver offers.

#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET login: the "type" of each of the answer's "flows", e.g. "m.login.password".
platform::Result<std::vector<std::string>> GetLoginFlows(matrixclient::Client& client);

// A JSON object whose "flows", when present, is an array of objects with a string "type".
platform::Result<std::vector<std::string>> ReadLoginFlowsAnswer(std::string_view body);

}  // namespace check::calls
