#pragma once

#include <string>

#include "platform/http-asio/http.hpp"

namespace platform::http {

inline constexpr int kMaxRedirects = 10;

// 301, 302, 303, 307 and 308 are followed when they carry a Location.
bool IsRedirect(int status);

// The request that follows a redirect to `url`. 301 and 302 turn a POST into a GET, 303 turns
// every method but GET and HEAD into a GET, both without the body; 307 and 308 repeat the request
// as it was.
Request Redirected(const Request& previous, int status, std::string url);

// The request as it may go to an origin other than the first request's: without Authorization.
Request WithoutAuthorization(Request request);

}  // namespace platform::http
