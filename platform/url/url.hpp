#pragma once

// URI references (RFC 3986) read with uriparser, and the request URLs built from them.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::url {

// A parsed reference; every component is kept as written (percent escapes included).
struct Url {
  std::string scheme;
  bool hasAuthority = false;  // "//" was written, even with an empty host
  std::string userInfo;
  bool hasUserInfo = false;    // "@" was written, even with empty user information
  std::string host;            // an IP literal keeps its brackets
  bool hostIsAddress = false;  // an IPv4 or IPv6 address, not a name
  std::string port;
  std::string path;
  std::string query;      // without "?"; the fragment is never kept, it is never sent
  bool hasQuery = false;  // "?" was written, even with an empty query
};

// Failure texts quote the text (a password in it masked) and name the reason.
Result<Url> Parse(std::string_view text);

// The reference resolved against an absolute base (RFC 3986 section 5: dot segments removed),
// as text; its fragment, if it has one, is kept.
Result<std::string> Resolve(std::string_view base, std::string_view reference);

// The text with the password of its user information, if it has one, written as xxxxx, as the
// failure texts show it.
std::string MaskPassword(std::string_view text);

// A reference without a scheme is read as if "<scheme>://" stood in front of it, so a bare
// host name ("example.org", "example.org/base") names the host.
Result<Url> ParseWithDefaultScheme(std::string_view text, std::string_view scheme);

struct QueryParam {
  std::string key;
  std::string value;
};

struct RequestUrl {
  std::string url;          // absolute, ready to send
  std::string decodedPath;  // the path with its escapes decoded, for failure texts
};

// The base path with at most one trailing "/" removed, then "/" and each segment escaped as one
// path segment (letters, digits and - . _ ~ $ & + : = @ kept, every other byte as %XX); the base
// query and params together, sorted by key. An empty scheme becomes https.
RequestUrl BuildRequestUrl(const Url& base, const std::vector<std::string>& segments,
                           const std::vector<QueryParam>& params);

}  // namespace platform::url
