#pragma once

// What to do about a failed call, from the failure's parts: the rate limit, and for the first
// call to the homeserver each way of having the wrong address.

#include <optional>
#include <string>

#include "matrix-client/client.hpp"
#include "platform/error.hpp"

namespace check {

// For a 429: the homeserver's rate limit and how long to wait; at the login also that every
// check and every run of the bot is a login. Nothing for other failures.
std::optional<std::string> RateLimitRemedy(const platform::Error& failure, bool login);

// For a failed GET versions, the first call: tells the wrong address apart from a homeserver
// that failed, and probes the host for the scheme, or the address, that works.
std::string ReachRemedy(const platform::Error& failure, matrixclient::Client& client);

// "host:port" without a scheme: the URL of the scheme that the port answers, else nothing.
std::optional<std::string> SchemeThatAnswers(const std::string& hostPort);

}  // namespace check
