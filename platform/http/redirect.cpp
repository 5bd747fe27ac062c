#include "platform/http/redirect.hpp"

#include "platform/url/url.hpp"

namespace platform::http {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::expected<std::string, std::string> ResolveLocation(const Target& from, std::string_view location) {
  auto resolved = url::Resolve(from.AbsoluteForm(), location);
  if (!resolved) return std::unexpected("invalid redirect location \"" + std::string(location) + "\"");
  return *std::move(resolved);
}

Request Redirected(const Request& previous, int status, std::string url) {
  Request next = previous;
  next.url = std::move(url);
  // After 301 and 302 as common clients do, which the RFC allows: a resent POST without its body
  // would be a request that nobody made.
  const bool safe = previous.method == "GET" || previous.method == "HEAD";
  if (status == 303 || ((status == 301 || status == 302) && !safe)) next.method = "GET";
  if (status == 301 || status == 302 || status == 303) {
    next.body.clear();
    next.hasBody = false;
  }
  return next;
}

std::expected<void, std::string> MayFollow(const Target& from, const Target& to) {
  if (to.SameOrigin(from)) return {};
  Target upgraded = from;
  upgraded.scheme = "https";
  upgraded.port = 443;
  if (from.scheme == "http" && from.port == 80 && to.SameOrigin(upgraded)) return {};
  const std::string named = to.scheme + "://" + to.authority + to.path.substr(0, to.path.find('?'));
  return std::unexpected("redirect to " + named + " not followed: " +
                         (from.scheme == "https" && to.scheme == "http" ? "it leaves https for plain http"
                                                                        : "it leads to another host or port"));
}

}  // namespace platform::http
