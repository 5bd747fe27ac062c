#pragma once

// The password login's request body and the reading of its answer.

#include <string>
#include <string_view>

#include "matrix-client/client.hpp"

namespace matrixclient {

// Compact JSON in the fixed key order; empty optional texts are left out.
std::string LoginRequestJson(const LoginRequest& request);

// A JSON object whose keys are compared byte for byte, unlike the plan records': only
// "access_token" names the access token. A known key with the wrong type fails the whole answer,
// and so does JSON null, which would leave nothing to take the credentials from.
platform::Result<LoginAnswer> ReadLoginAnswer(std::string_view body);

}  // namespace matrixclient
