#include "platform/http/target.hpp"

#include <charconv>

#include "platform/text/text.hpp"
#include "platform/url/url.hpp"

namespace platform::http {

bool Target::SameOrigin(const Target& other) const {
  return scheme == other.scheme && port == other.port && text::EqualsIgnoringAsciiCase(host, other.host);
}

std::expected<Target, std::string> ParseTarget(std::string_view url) {
  const auto parsed = url::Parse(url);
  if (!parsed) return std::unexpected("invalid URL \"" + url::MaskPassword(url) + "\"");
  Target target;
  target.scheme = text::LowerAscii(parsed->scheme);
  if (target.scheme != "http" && target.scheme != "https") {
    return std::unexpected("unsupported protocol scheme \"" + parsed->scheme + "\"");
  }
  if (parsed->host.empty()) return std::unexpected("no Host in request URL");
  target.ipLiteral = parsed->hostIsAddress;
  // Only an IP literal is written in brackets.
  const bool bracketed = parsed->host.starts_with('[');
  target.host = bracketed ? parsed->host.substr(1, parsed->host.size() - 2) : parsed->host;

  const unsigned short defaultPort = target.scheme == "https" ? 443 : 80;
  target.port = defaultPort;
  const std::string& portText = parsed->port;
  if (!portText.empty()) {
    unsigned int port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
      return std::unexpected("invalid port \"" + portText + "\" in URL");
    }
    target.port = static_cast<unsigned short>(port);
  }
  target.authority = parsed->host;
  if (target.port != defaultPort) target.authority += ":" + std::to_string(target.port);

  target.path = parsed->path.empty() ? "/" : parsed->path;
  if (parsed->hasQuery) target.path += "?" + parsed->query;

  target.hasUserinfo = parsed->hasUserInfo;
  target.userinfo = text::PercentDecode(parsed->userInfo);
  // Basic credentials always hold the colon (RFC 7617), also after a user alone; an escaped
  // colon belongs to the user, so the test is made on the text as written.
  if (target.hasUserinfo && parsed->userInfo.find(':') == std::string::npos) target.userinfo += ':';
  return target;
}

}  // namespace platform::http
