#pragma once

// One Client-Server API call: exactly one HTTP request, its answer or a failure text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace matrixclient {

// segments follow the client's path prefix; without a JSON body (a GET) the request has neither
// body nor Content-Type. Gives the body of a 2xx answer; any other status fails with the Matrix
// error in the answer, if there is one.
platform::Result<std::string> Perform(Client& client, std::string_view method, const std::vector<std::string>& segments,
                                      const std::optional<std::string>& jsonBody);

}  // namespace matrixclient
