#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::http {

// Where one request goes, read from its absolute URL.
struct Target {
  std::string scheme;  // "http" or "https"
  std::string host;    // as written, IPv6 without brackets
  unsigned short port = 0;
  bool ipLiteral = false;
  std::string authority;  // host (bracketed for IPv6) and ":port" unless it is the scheme's default
  std::string path;       // origin form: path and query, at least "/"
  std::string userinfo;   // percent-decoded "user:password", the colon always there; empty when none
  bool hasUserinfo = false;

  std::string AbsoluteForm() const { return scheme + "://" + authority + path; }
  // Same scheme, host (letter case aside) and port.
  bool SameOrigin(const Target& other) const;
};

// The URL read by platform::url; only http and https with a host: `invalid URL "..."`,
// `unsupported protocol scheme "x"`, `no Host in request URL`.
std::expected<Target, std::string> ParseTarget(std::string_view url);

}  // namespace platform::http
