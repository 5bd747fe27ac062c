#include "platform/http/proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/text/text.hpp"

namespace platform::http {
namespace {

std::string_view Env(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

using platform::text::LowerAscii;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the last four) and its family.
struct Address {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
};

std::optional<Address> ParseAddress(std::string_view text) {
  std::string copy(text);
  if (copy.size() > 2 && copy.front() == '[' && copy.back() == ']') copy = copy.substr(1, copy.size() - 2);
  Address address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data() + 12) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

bool IsLoopback(std::string_view host) {
  if (LowerAscii(host) == "localhost") return true;
  const auto address = ParseAddress(host);
  if (!address) return false;
  if (address->family == AF_INET) return address->bytes[12] == 127;
  static constexpr std::array<unsigned char, 16> kIpv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return address->bytes == kIpv6Loopback;
}

bool InRange(const Address& host, std::string_view entry) {
  const auto slash = entry.find('/');
  const auto network = ParseAddress(entry.substr(0, slash));
  if (!network || network->family != host.family) return false;
  const int maxBits = host.family == AF_INET ? 32 : 128;
  int bits = maxBits;
  if (slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (error != std::errc() || end != digits.data() + digits.size() || bits < 0 || bits > maxBits) return false;
  }
  const int offset = host.family == AF_INET ? 12 : 0;
  for (int bit = 0; bit < bits; ++bit) {
    const int byte = offset + bit / 8, mask = 0x80 >> (bit % 8);
    if ((host.bytes[byte] & mask) != (network->bytes[byte] & mask)) return false;
  }
  return true;
}

}  // namespace

bool NoProxyMatches(std::string_view noProxy, std::string_view host) {
  const std::string name = LowerAscii(host);
  const auto address = ParseAddress(host);
  while (!noProxy.empty()) {
    const auto comma = noProxy.find(',');
    std::string entry = LowerAscii(Trim(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? std::string_view{} : noProxy.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (address) {
      if (InRange(*address, entry)) return true;
      continue;
    }
    if (entry.starts_with("*.")) entry.erase(0, 1);
    if (entry.starts_with(".")) entry.erase(0, 1);
    if (name == entry || (name.size() > entry.size() && name.ends_with("." + entry))) return true;
  }
  return false;
}

namespace {

// Where the user information of a proxy value lies: from after "://" (or the start) to the last
// "@"; npos when there is none.
std::pair<std::size_t, std::size_t> UserinfoSpan(std::string_view value) {
  const auto scheme = value.find("://");
  const std::size_t begin = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto at = value.rfind('@');
  if (at == std::string_view::npos || at < begin) return {std::string_view::npos, std::string_view::npos};
  return {begin, at};
}

}  // namespace

std::string MaskProxy(std::string_view value) {
  const auto [begin, end] = UserinfoSpan(value);
  if (begin == std::string_view::npos) return std::string(value);
  const auto colon = value.substr(begin, end - begin).find(':');
  if (colon == std::string_view::npos) return std::string(value);
  return std::string(value.substr(0, begin + colon + 1)) + "xxxxx" + std::string(value.substr(end));
}

std::vector<std::string> ProxyUserinfos() {
  std::vector<std::string> found;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string_view text(value);
    const auto [begin, end] = UserinfoSpan(text);
    if (begin != std::string_view::npos && end > begin) found.emplace_back(text.substr(begin, end - begin));
  }
  return found;
}

std::expected<Proxy, std::string> ParseProxy(std::string_view value) {
  std::string url(value);
  if (url.find("://") == std::string::npos) url = "http://" + url;
  const std::string invalid = "invalid proxy \"" + MaskProxy(value) + "\": ";
  const auto target = ParseTarget(url);
  if (!target) {
    // Said without quoting a part of the value again: with a password the parser did not
    // expect ("pa/ss"), a part of the password would stand there as the host or the port.
    const std::string& why = target.error();
    if (why.starts_with("invalid URL")) return std::unexpected(invalid + "not a URL");
    if (why.starts_with("invalid port")) return std::unexpected(invalid + "invalid port");
    return std::unexpected(invalid + why);
  }
  if (target->scheme != "http") {
    return std::unexpected(invalid + "unsupported proxy scheme \"" + target->scheme + "\"");
  }
  return Proxy{target->host, target->port, target->userinfo, target->hasUserinfo};
}

std::expected<std::optional<Proxy>, std::string> ProxyFor(const Target& target) {
  const std::string_view value =
      target.scheme == "https" ? Env("HTTPS_PROXY", "https_proxy") : Env("HTTP_PROXY", "http_proxy");
  if (value.empty() || IsLoopback(target.host) || NoProxyMatches(Env("NO_PROXY", "no_proxy"), target.host)) {
    return std::optional<Proxy>();
  }
  auto proxy = ParseProxy(value);
  if (!proxy) return std::unexpected(proxy.error());
  return std::optional<Proxy>(*std::move(proxy));
}

}  // namespace platform::http
