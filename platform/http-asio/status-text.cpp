#include "platform/http-asio/status-text.hpp"

#include <ostream>  // Boost 1.74's string_view needs it first

#include <boost/beast/http/status.hpp>

namespace platform::http {

std::string StatusText(int status, std::string_view reason) {
  std::string text = std::to_string(status);
  if (reason.empty()) {
    // Beast names codes it does not know "<unknown-status>": those stay a bare number.
    const auto standard = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
    if (!standard.empty() && standard.front() != '<') reason = std::string_view(standard.data(), standard.size());
  }
  if (!reason.empty()) text.append(" ").append(reason);
  return text;
}

}  // namespace platform::http
