#pragma once

// The logged-in account's devices: one for each login that has not been logged out.

#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace check::calls {

// GET devices: the device IDs.
platform::Result<std::vector<std::string>> GetDevices(matrixclient::Client& client);

// A JSON object whose "devices", when present, is an array of objects, each with a string
// "device_id" (an empty text where it is missing or null).
platform::Result<std::vector<std::string>> ReadDevicesAnswer(std::string_view body);

}  // namespace check::calls
