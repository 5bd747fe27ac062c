#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::http {

// Where one request goes, read from its absolute URL.
struct Target {
  std::string scheme;      // "http" or "https"
  std::string host;        // as written, IPv6 without brackets
  unsigned short port = 0;
  bool ipLiteral = false;
  std::string authority;   // host (bracketed for IPv6) and ":port" unless it is the scheme's default
  std::string path;        // origin form: path and query, at least "/"
  std::string userinfo;    // percent-decoded "user:password"; empty when none
  bool hasUserinfo = false;

  std::string AbsoluteForm() const { return scheme + "://" + authority + path; }
  // Same scheme, host (letter case aside) and port.
  bool SameOrigin(const Target& other) const;
};

// Only http and https with a host: `unsupported protocol scheme "x"`, `no Host in request URL`.
std::expected<Target, std::string> ParseTarget(std::string_view url);

// A Location value resolved against the URL it answered.
std::expected<std::string, std::string> ResolveReference(std::string_view base, std::string_view reference);

}  // namespace platform::http
