#pragma once

// One Client-Server API call: exactly one HTTP request, its answer or a failure text.

#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace matrixclient {

// segments follow the client's path prefix; every call of ours sends a JSON body. Gives the body
// of a 2xx answer; any other status fails with the Matrix error in the answer, if there is one.
platform::Result<std::string> Perform(Client& client, std::string_view method, const std::vector<std::string>& segments,
                                      const std::string& jsonBody);

}  // namespace matrixclient
