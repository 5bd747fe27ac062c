#include "platform/http/request.hpp"

#include <algorithm>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <cctype>
#include <string_view>

#include "platform/base64/base64.hpp"
#include "platform/text/text.hpp"

namespace platform::http {
namespace {

bool IsToken(std::string_view text) {
  static constexpr std::string_view kSeparators = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
    return std::isalnum(c) || kSeparators.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A field value holds no control character but the tab (RFC 9110): CR and LF would end the
// header line early, and the others are refused by a strict reader.
bool IsFieldValue(std::string_view text) {
  return std::ranges::none_of(text, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

}  // namespace

std::string BasicCredentials(const std::string& userinfo) { return "Basic " + base64::Encode(userinfo); }

std::expected<WireRequest, std::string> BuildRequest(const Request& request, const Target& target, bool absoluteForm) {
  namespace bh = boost::beast::http;
  if (!IsToken(request.method)) return std::unexpected("invalid method \"" + request.method + "\"");
  WireRequest wire;
  wire.version(11);
  const bh::verb verb = bh::string_to_verb(request.method);
  if (verb == bh::verb::unknown) {
    wire.method_string(request.method);
  } else {
    wire.method(verb);
  }
  wire.target(absoluteForm ? target.AbsoluteForm() : target.path);

  const auto given = [&](std::string_view name) {
    return std::ranges::any_of(request.headers,
                               [&](const Header& header) { return text::EqualsIgnoringAsciiCase(header.name, name); });
  };
  if (!given("Host")) wire.set(bh::field::host, target.authority);
  if (!given("Accept")) wire.set(bh::field::accept, "*/*");  // any type: a failure may come as a proxy's page
  for (const Header& header : request.headers) {
    if (!IsToken(header.name)) return std::unexpected("invalid header name \"" + header.name + "\"");
    if (!IsFieldValue(header.value)) return std::unexpected("invalid value of the header \"" + header.name + "\"");
    wire.set(header.name, header.value);
  }
  if (target.hasUserinfo && !given("Authorization")) {
    wire.set(bh::field::authorization, BasicCredentials(target.userinfo));
  }
  if (request.hasBody) {
    wire.body() = boost::beast::span<const char>(request.body.data(), request.body.size());
    wire.content_length(request.body.size());
  }
  return wire;
}

}  // namespace platform::http
