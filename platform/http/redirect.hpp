#pragma once

#include <string>

#include "platform/http/http.hpp"

namespace platform::http {

inline constexpr int kMaxRedirects = 10;

// Every 3xx answer with a Location is followed, as libcurl does.
bool IsRedirect(int status);

// The request that follows a redirect to `url`: after 301, 302 and 303 the same method without
// the body, which is what libcurl does for a method given by name; otherwise the request whole.
Request Redirected(const Request& previous, int status, std::string url);

// The request as it may go to an origin other than the first request's: without Authorization.
Request WithoutAuthorization(Request request);

}  // namespace platform::http
