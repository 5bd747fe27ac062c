#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>
#include <expected>
#include <string>

#include "platform/http/http.hpp"
#include "platform/http/target.hpp"

namespace platform::http {

// The body is a view of the caller's, which outlives the exchange: the largest bodies are not copied.
using WireRequest = boost::beast::http::request<boost::beast::http::span_body<const char>>;

// The request as it goes on the wire: the caller's headers after Host and Accept, the body with
// its length, Basic credentials from the URL's user information unless the caller sent
// Authorization. Through an HTTP proxy the target is the absolute URL.
std::expected<WireRequest, std::string> BuildRequest(const Request& request, const Target& target, bool absoluteForm);

// "Basic " and the base64 of the credentials.
std::string BasicCredentials(const std::string& userinfo);

}  // namespace platform::http
