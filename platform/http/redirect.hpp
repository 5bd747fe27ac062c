#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/http/http.hpp"
#include "platform/http/target.hpp"

namespace platform::http {

inline constexpr int kMaxRedirects = 10;

// Only 301, 302, 303, 307 and 308 with a Location are followed; any other answer (300, 304 and
// 305 among them) is the answer to the request.
bool IsRedirect(int status);

// A Location value resolved against the URL it answered.
std::expected<std::string, std::string> ResolveLocation(const Target& from, std::string_view location);

// The request that follows a redirect to `url`: after 303 a GET without the body; after 301 and
// 302 a GET without the body (GET and HEAD stay as they are); after 307 and 308 the request whole.
Request Redirected(const Request& previous, int status, std::string url);

// Every request carries credentials (the login body, the access token), so a redirect is
// followed only where they were meant to go: the same scheme, host and port, or from http to
// https on the same host with both default ports. Otherwise the text says why not, naming the
// target without its query.
std::expected<void, std::string> MayFollow(const Target& from, const Target& to);

}  // namespace platform::http
