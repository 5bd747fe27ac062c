#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/target.hpp"

namespace platform::http {

// An HTTP proxy: http URLs go to it in absolute form, https URLs through a CONNECT tunnel.
struct Proxy {
  std::string host;
  unsigned short port = 0;
  std::string credentials;  // percent-decoded "user:password" from the proxy URL
  bool hasCredentials = false;

  bool operator==(const Proxy&) const = default;
};

// The proxy for a target, from HTTP_PROXY or HTTPS_PROXY and NO_PROXY, each in lower or upper
// case (upper case first when both are set). Loopback hosts never go through a proxy.
std::expected<std::optional<Proxy>, std::string> ProxyFor(const Target& target);

// Whether a NO_PROXY list names the host: "*", a domain and its subdomains (".example.org" and
// "example.org" alike), an IP address, or a CIDR range.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// A proxy variable's value: "[http://][user:password@]host[:port]"; the port defaults to 80.
// Failure texts quote the value with its password masked (MaskProxy).
std::expected<Proxy, std::string> ParseProxy(std::string_view value);

// The value with the password of its user information written as xxxxx. A proxy URL has no
// path, so the user information runs to the last "@": a password holding ":", "/" or "@" is
// masked whole, also where the value does not parse.
std::string MaskProxy(std::string_view value);

// The user information ("user:password", as written) of each proxy variable that has one, set
// or not used: what no output may show.
std::vector<std::string> ProxyUserinfos();

}  // namespace platform::http
