/*
 * Checks the redirect rules on Request values alone, with no connection involved: the method stays
 * whatever the status, the body is dropped for 301 to 303, and the headers are left as they were.
 * Removing the authorization header is a separate step with its own test, as is the question of
 * which statuses count as redirects.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/http/redirect.hpp"

namespace platform::http {
namespace {

// Has three headers, a number that the checks below rely on.
Request WithBody(const std::string& method) {
  return Request{method,
                 "https://hs.example/_matrix/client/r0/login",
                 {{"User-Agent", "quorvel-bot/test"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                 "{\"a\":1}",
                 true};
}

TEST(Redirect, MethodStaysAndTheBodyGoesAfter301To303) {
  const std::tuple<std::string, int, bool> cases[] = {
      {"POST", 301, false}, {"POST", 302, false}, {"POST", 303, false}, {"PUT", 303, false},
      {"PUT", 301, false},  {"POST", 307, true},  {"PUT", 308, true},   {"POST", 300, true},
  };
  // 300 and 307 lie on either side of the dropping range and keep the body, which pins its bounds.
  for (const auto& [method, status, keepsBody] : cases) {
    SCOPED_TRACE(method + " " + std::to_string(status));
    const Request next = Redirected(WithBody(method), status, "https://hs.example/elsewhere");
    EXPECT_EQ(next.method, method);
    EXPECT_EQ(next.url, "https://hs.example/elsewhere");
    EXPECT_EQ(next.hasBody, keepsBody);
    EXPECT_EQ(next.body, keepsBody ? "{\"a\":1}" : "");
    // Content-Type stays too, even when the body it describes is gone.
    EXPECT_EQ(next.headers.size(), 3u) << "the headers stay";
  }
}

TEST(Redirect, WithoutAuthorizationDropsItInAnyLetterCase) {
  Request request = WithBody("PUT");
  request.headers.push_back({"authorization", "Bearer second"});
  const Request next = WithoutAuthorization(request);
  EXPECT_TRUE(std::ranges::none_of(next.headers, [](const Header& header) {
    return header.name == "Authorization" || header.name == "authorization";
  }));
  // Three headers plus the lower-case one make four; both authorization spellings go and two
  // remain.
  EXPECT_EQ(next.headers.size(), 2u);
  EXPECT_EQ(next.body, request.body);
}

TEST(Redirect, FollowsEvery3xx) {
  // Both ends of the range are covered: 300 and 399 count, while 299 and 400 below do not.
  for (int status : {300, 301, 302, 303, 304, 307, 308, 399}) EXPECT_TRUE(IsRedirect(status)) << status;
  for (int status : {200, 299, 400, 502}) EXPECT_FALSE(IsRedirect(status)) << status;
}

}  // namespace
}  // namespace platform::http
