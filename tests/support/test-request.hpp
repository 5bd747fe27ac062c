#pragma once

#include <string>
#include <string_view>

#include "platform/http/http.hpp"

namespace testsupport {

inline constexpr std::string_view kTestBody = R"({"type":"m.login.password"})";

// A request as the client sends one: User-Agent, a JSON body and, unless told otherwise, the
// bearer token "t".
inline platform::http::Request TestRequest(std::string method, std::string url, bool withToken = true) {
  platform::http::Request request{std::move(method), std::move(url), {}, std::string(kTestBody), true};
  request.headers = {{"User-Agent", "quorvel-bot/test"}, {"Content-Type", "application/json"}};
  if (withToken) request.headers.push_back({"Authorization", "Bearer t"});
  return request;
}

}  // namespace testsupport
