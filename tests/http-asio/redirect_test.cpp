/*
 * Checks the rules for following a redirect on Request values alone, with no connection involved:
 * which statuses count as redirects, what becomes of method, body and headers, and how the
 * authorization header is removed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/http-asio/redirect.hpp"

namespace platform::http {
namespace {

// The last member, hasBody, is set apart from the body text, so a dropped body can be told from an
// empty one.
Request WithBody(const std::string& method) {
  return Request{method,
                 "https://hs.example/_matrix/client/r0/login",
                 {{"User-Agent", "quorvel-bot/test"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                 "{\"a\":1}",
                 true};
}

TEST(Redirect, MethodAndBodyByStatus) {
  // method, status -> method after, body kept
  const std::tuple<std::string, int, std::string, bool> cases[] = {
      {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
      {"PUT", 303, "GET", false},  {"PUT", 301, "PUT", true},   {"PUT", 302, "PUT", true},
      {"POST", 307, "POST", true}, {"PUT", 308, "PUT", true},   {"POST", 308, "POST", true},
  };
  // POST becomes GET on 301 and 302, while PUT survives both with its body; 303 turns either into
  // a GET without one; 307 and 308 change neither method nor body.
  for (const auto& [method, status, after, keepsBody] : cases) {
    SCOPED_TRACE(method + " " + std::to_string(status));
    const Request next = Redirected(WithBody(method), status, "https://hs.example/elsewhere");
    EXPECT_EQ(next.method, after);
    EXPECT_EQ(next.url, "https://hs.example/elsewhere");
    EXPECT_EQ(next.hasBody, keepsBody);
    EXPECT_EQ(next.body, keepsBody ? "{\"a\":1}" : "");
    // The body's type goes with the body; the other headers stay.
    const auto has = [&](const std::string& name) {
      return std::ranges::any_of(next.headers, [&](const Header& header) { return header.name == name; });
    };
    EXPECT_EQ(has("Content-Type"), keepsBody);
    EXPECT_TRUE(has("User-Agent"));
    EXPECT_TRUE(has("Authorization"));
  }
}

TEST(Redirect, WithoutAuthorizationDropsItInAnyLetterCase) {
  Request request = WithBody("PUT");
  request.headers.push_back({"authorization", "Bearer second"});
  const Request next = WithoutAuthorization(request);
  EXPECT_TRUE(std::ranges::none_of(next.headers, [](const Header& header) {
    return header.name == "Authorization" || header.name == "authorization";
  }));
  // Four headers went in, two of them authorization in different spellings, so exactly the other
  // two must remain.
  EXPECT_EQ(next.headers.size(), 2u);
  EXPECT_EQ(next.body, request.body);
}

TEST(Redirect, FollowsOnlyRedirectCodes) {
  for (int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirect(status)) << status;
  // 300 and 304 to 306 lie among the accepted codes, so a plain range check would fail here.
  for (int status : {200, 300, 304, 305, 306, 309, 400}) EXPECT_FALSE(IsRedirect(status)) << status;
}

}  // namespace
}  // namespace platform::http
