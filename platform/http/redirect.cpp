#include "platform/http/redirect.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::http {
namespace {

bool IEquals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

void Drop(Request& request, std::string_view name) {
  std::erase_if(request.headers, [&](const Header& header) { return IEquals(header.name, name); });
}

}  // namespace

bool IsRedirect(int status) { return status / 100 == 3; }

Request Redirected(const Request& previous, int status, std::string url) {
  Request next = previous;
  next.url = std::move(url);
  if (status == 301 || status == 302 || status == 303) {
    next.body.clear();
    next.hasBody = false;
  }
  return next;
}

Request WithoutAuthorization(Request request) {
  Drop(request, "Authorization");
  return request;
}

}  // namespace platform::http
