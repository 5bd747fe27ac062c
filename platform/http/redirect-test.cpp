#include <gtest/gtest.h>

#include "platform/http/redirect.hpp"
#include "tests/support/test-request.hpp"

namespace platform::http {
namespace {

Request WithBody(const std::string& method) {
  return testsupport::TestRequest(method, "https://hs.example/_matrix/client/r0/login");
}

TEST(Redirect, MethodAndBodyAfterEachRedirect) {
  // method, status -> method and whether the body stays
  const std::tuple<std::string, int, std::string, bool> cases[] = {
      {"POST", 301, "GET", false}, {"POST", 302, "GET", false},  {"PUT", 301, "GET", false},
      {"PUT", 302, "GET", false},  {"HEAD", 301, "HEAD", false}, {"GET", 302, "GET", false},
      {"POST", 303, "GET", false}, {"PUT", 303, "GET", false},   {"POST", 307, "POST", true},
      {"PUT", 308, "PUT", true},
  };
  for (const auto& [method, status, nextMethod, keepsBody] : cases) {
    SCOPED_TRACE(method + " " + std::to_string(status));
    const Request next = Redirected(WithBody(method), status, "https://hs.example/elsewhere");
    EXPECT_EQ(next.method, nextMethod);
    EXPECT_EQ(next.url, "https://hs.example/elsewhere");
    EXPECT_EQ(next.hasBody, keepsBody);
    EXPECT_EQ(next.body, keepsBody ? testsupport::kTestBody : "");
    EXPECT_EQ(next.headers.size(), 3u) << "the headers stay";
  }
}

TEST(Redirect, FollowsOnlyTheFiveThatMoveTheResource) {
  for (int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirect(status)) << status;
  for (int status : {200, 299, 300, 304, 305, 306, 309, 399, 400, 502}) EXPECT_FALSE(IsRedirect(status)) << status;
}

TEST(Redirect, FollowedOnlyWhereTheCredentialsWereMeantToGo) {
  const std::string anotherPort = "it leads to another host or port";
  // from, to -> empty when followed, else the reason
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"https://hs.example/a", "https://hs.example/b?x=1", ""},
      {"https://hs.example:8448/a", "https://HS.example:8448/b", ""},
      {"http://hs.example/a", "https://hs.example/b", ""},
      {"http://hs.example:80/a", "https://hs.example:443/b", ""},
      {"http://hs.example/a", "http://hs.example/b", ""},
      {"https://hs.example/a", "https://hs.example:8448/b?q=secret", anotherPort},
      {"https://hs.example/a", "https://other.example/b", anotherPort},
      {"https://127.0.0.1/a", "https://[::1]/b", anotherPort},
      {"https://hs.example/a", "https://user:pw@elsewhere.example/b", anotherPort},
      {"https://hs.example/a", "http://hs.example/b", "it leaves https for plain http"},
      {"https://hs.example:8008/a", "http://hs.example:8008/b", "it leaves https for plain http"},
      {"http://hs.example:8008/a", "https://hs.example:8448/b", anotherPort},
      {"http://hs.example:8008/a", "https://hs.example/b", anotherPort},
      {"http://hs.example/a", "https://hs.example:8448/b", anotherPort},
      {"http://hs.example/a", "https://other.example/b", anotherPort},
  };
  for (const auto& [from, to, reason] : cases) {
    SCOPED_TRACE(from + " -> " + to);
    const auto allowed = MayFollow(*ParseTarget(from), *ParseTarget(to));
    if (reason.empty()) {
      EXPECT_TRUE(allowed.has_value()) << allowed.error();
    } else {
      ASSERT_FALSE(allowed.has_value());
      EXPECT_TRUE(allowed.error().ends_with(" not followed: " + reason)) << allowed.error();
      EXPECT_EQ(allowed.error().find('?'), std::string::npos) << "the query stays out of the text";
      EXPECT_EQ(allowed.error().find("pw"), std::string::npos) << "user information stays out of the text";
    }
  }
  EXPECT_EQ(MayFollow(*ParseTarget("https://hs.example/a"), *ParseTarget("https://hs.example:8448/b?q=1")).error(),
            "redirect to https://hs.example:8448/b not followed: it leads to another host or port");
}

}  // namespace
}  // namespace platform::http
