#pragma once

// Sending room events.

#include <string>
#include <string_view>

#include "matrix-client/client.hpp"

namespace matrixclient {

// "quorvel_<Unix time in nanoseconds>_<counter after one atomic increment>"
std::string NewTransactionId(Client& client);

// A JSON object whose "event_id" (byte for byte), when present, is a string; JSON null counts as no keys.
platform::Result<SendAnswer> ReadSendAnswer(std::string_view body);

}  // namespace matrixclient
