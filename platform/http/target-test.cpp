#include <gtest/gtest.h>

#include "platform/http/status-text.hpp"
#include "platform/http/target.hpp"

namespace platform::http {
namespace {

struct Parts {
  std::string url, scheme, host;
  unsigned short port;
  std::string authority, path, userinfo;
};

TEST(Target, ReadsTheParts) {
  const Parts cases[] = {
      {"http://127.0.0.1:8008/_matrix/client/r0/login", "http", "127.0.0.1", 8008, "127.0.0.1:8008",
       "/_matrix/client/r0/login", ""},
      {"https://matrix.example.org", "https", "matrix.example.org", 443, "matrix.example.org", "/", ""},
      {"https://matrix.example.org:443/x?b=2&a=1#top", "https", "matrix.example.org", 443, "matrix.example.org",
       "/x?b=2&a=1", ""},
      {"HTTP://Example.ORG:80/", "http", "Example.ORG", 80, "Example.ORG", "/", ""},
      {"http://[::1]:8080/rooms/%21a:b", "http", "::1", 8080, "[::1]:8080", "/rooms/%21a:b", ""},
      {"https://bot:p%40ss@example.org/", "https", "example.org", 443, "example.org", "/", "bot:p@ss"},
      // Basic credentials always hold the colon, also for a user alone or an empty user information;
      // an escaped colon belongs to the user.
      {"http://u@h", "http", "h", 80, "h", "/", "u:"},
      {"http://@h", "http", "h", 80, "h", "/", ":"},
      {"http://u%3Ax@h", "http", "h", 80, "h", "/", "u:x:"},
      {"http://u:@h", "http", "h", 80, "h", "/", "u:"},
      {"http://h/a//b/", "http", "h", 80, "h", "/a//b/", ""},
      {"http://h?x=1", "http", "h", 80, "h", "/?x=1", ""},
      {"http://h/x?", "http", "h", 80, "h", "/x?", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto target = ParseTarget(c.url);
    ASSERT_TRUE(target.has_value()) << target.error();
    EXPECT_EQ(target->scheme, c.scheme);
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->authority, c.authority);
    EXPECT_EQ(target->path, c.path);
    EXPECT_EQ(target->userinfo, c.userinfo);
  }
}

TEST(Target, RefusesWhatItCannotReach) {
  const std::pair<std::string, std::string> cases[] = {
      {"ftp://h/x", "unsupported protocol scheme \"ftp\""},
      {"localhost:18081/_matrix", "unsupported protocol scheme \"localhost\""},
      {"/_matrix/client/r0/login", "unsupported protocol scheme \"\""},
      {"https:///_matrix/client/r0/login", "no Host in request URL"},
      {"http://h:0/", "invalid port \"0\" in URL"},
      {"http://h:70000/", "invalid port \"70000\" in URL"},
      {"http://a b/", "invalid URL \"http://a b/\""},
  };
  for (const auto& [url, error] : cases) {
    const auto target = ParseTarget(url);
    ASSERT_FALSE(target.has_value()) << url;
    EXPECT_EQ(target.error(), error);
  }
}

TEST(Target, SameOriginIsSchemeHostAndPort) {
  const auto base = *ParseTarget("https://Matrix.example.org/a");
  EXPECT_TRUE(base.SameOrigin(*ParseTarget("https://matrix.EXAMPLE.org:443/b")));
  EXPECT_FALSE(base.SameOrigin(*ParseTarget("https://matrix.example.org:8448/a")));
  EXPECT_FALSE(base.SameOrigin(*ParseTarget("http://matrix.example.org:443/a")));
  EXPECT_FALSE(base.SameOrigin(*ParseTarget("https://example.org/a")));
}

TEST(StatusText, UsesTheStandardPhraseWhenTheAnswerHasNone) {
  const std::tuple<int, std::string, std::string> cases[] = {
      {200, "OK", "200 OK"},
      {502, "Bad Gateway", "502 Bad Gateway"},
      {200, "Fine", "200 Fine"},
      {404, "", "404 Not Found"},
      {429, "", "429 Too Many Requests"},
      {299, "", "299"},
      {413, "", "413 Request Entity Too Large"},
      {599, "", "599"},
  };
  for (const auto& [status, reason, text] : cases) EXPECT_EQ(StatusText(status, reason), text);
}

}  // namespace
}  // namespace platform::http
