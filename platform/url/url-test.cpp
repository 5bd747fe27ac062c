#include <gtest/gtest.h>

#include "platform/url/url.hpp"

namespace {

using platform::url::BuildRequestUrl;
using platform::url::ParseWithDefaultScheme;

const std::vector<std::string> kLogin = {"_matrix", "client", "r0", "login"};

struct BaseCase {
  std::string setting;
  std::string url;          // of the login request
  std::string decodedPath;  // as failure texts show it
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.setting; }

class LoginUrl : public testing::TestWithParam<BaseCase> {};

TEST_P(LoginUrl, FromSetting) {
  const BaseCase& c = GetParam();
  auto base = ParseWithDefaultScheme(c.setting, "https");
  ASSERT_TRUE(base) << base.error().text;
  const auto target = BuildRequestUrl(*base, kLogin, {});
  EXPECT_EQ(target.url, c.url);
  EXPECT_EQ(target.decodedPath, c.decodedPath);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, LoginUrl,
    testing::Values(
        BaseCase{"https://matrix.example.org", "https://matrix.example.org/_matrix/client/r0/login",
                 "/_matrix/client/r0/login"},
        BaseCase{"https://matrix.example.org/", "https://matrix.example.org/_matrix/client/r0/login",
                 "/_matrix/client/r0/login"},
        BaseCase{"https://example.org/chat", "https://example.org/chat/_matrix/client/r0/login",
                 "/chat/_matrix/client/r0/login"},
        BaseCase{"https://example.org/chat/", "https://example.org/chat/_matrix/client/r0/login",
                 "/chat/_matrix/client/r0/login"},
        // Only one trailing slash goes.
        BaseCase{"https://example.org/chat//", "https://example.org/chat//_matrix/client/r0/login",
                 "/chat//_matrix/client/r0/login"},
        BaseCase{"https://example.org/a%20b/", "https://example.org/a%20b/_matrix/client/r0/login",
                 "/a b/_matrix/client/r0/login"},
        BaseCase{"http://127.0.0.1:8008", "http://127.0.0.1:8008/_matrix/client/r0/login", "/_matrix/client/r0/login"},
        BaseCase{"https://[::1]:8448", "https://[::1]:8448/_matrix/client/r0/login", "/_matrix/client/r0/login"},
        BaseCase{"https://bot:pw@example.org", "https://bot:pw@example.org/_matrix/client/r0/login",
                 "/_matrix/client/r0/login"},
        // Empty user information stays: it still gives Basic credentials.
        BaseCase{"https://@example.org", "https://@example.org/_matrix/client/r0/login", "/_matrix/client/r0/login"},
        // A bare host name, with or without a path, names the host.
        BaseCase{"matrix.example.org", "https://matrix.example.org/_matrix/client/r0/login",
                 "/_matrix/client/r0/login"},
        BaseCase{"example.org/chat", "https://example.org/chat/_matrix/client/r0/login",
                 "/chat/_matrix/client/r0/login"},
        BaseCase{"//example.org", "https://example.org/_matrix/client/r0/login", "/_matrix/client/r0/login"},
        // A letter-first host:port reads as a scheme; the request fails on it later.
        BaseCase{"localhost:8008", "localhost:8008/_matrix/client/r0/login", "8008/_matrix/client/r0/login"},
        // No host at all; the request fails on that later.
        BaseCase{"", "https:///_matrix/client/r0/login", "/_matrix/client/r0/login"},
        BaseCase{"/chat", "https:///chat/_matrix/client/r0/login", "/chat/_matrix/client/r0/login"},
        // The query goes along, sorted by key (values of one key in their order); the fragment never.
        BaseCase{"https://example.org/?b=2&a=1&a=0", "https://example.org/_matrix/client/r0/login?a=1&a=0&b=2",
                 "/_matrix/client/r0/login"},
        BaseCase{"https://example.org?x=a+b%21&&flag", "https://example.org/_matrix/client/r0/login?flag=&x=a+b%21",
                 "/_matrix/client/r0/login"},
        BaseCase{"https://example.org/#top", "https://example.org/_matrix/client/r0/login", "/_matrix/client/r0/login"},
        BaseCase{"https://example.org?#top", "https://example.org/_matrix/client/r0/login",
                 "/_matrix/client/r0/login"}));

struct SegmentCase {
  std::string segment;
  std::string escaped;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.segment; }

class Segment : public testing::TestWithParam<SegmentCase> {};

TEST_P(Segment, EscapedAsOnePathSegment) {
  const SegmentCase& c = GetParam();
  auto base = ParseWithDefaultScheme("https://example.org", "https");
  ASSERT_TRUE(base);
  const auto target = BuildRequestUrl(*base, {"rooms", c.segment, "send"}, {});
  EXPECT_EQ(target.url, "https://example.org/rooms/" + c.escaped + "/send");
  EXPECT_EQ(target.decodedPath, "/rooms/" + c.segment + "/send");
}

INSTANTIATE_TEST_SUITE_P(
    Segments, Segment,
    testing::Values(SegmentCase{"!room:example.org", "%21room:example.org"},
                    SegmentCase{"#alias:example.org", "%23alias:example.org"}, SegmentCase{"a b", "a%20b"},
                    SegmentCase{"a/b?c;d,e", "a%2Fb%3Fc%3Bd%2Ce"}, SegmentCase{"%41", "%2541"},
                    SegmentCase{"AZaz09-._~$&+:=@", "AZaz09-._~$&+:=@"},
                    SegmentCase{"\"'()*<>[]^`{|}\\", "%22%27%28%29%2A%3C%3E%5B%5D%5E%60%7B%7C%7D%5C"},
                    SegmentCase{"R\xC3\xA4ume", "R%C3%A4ume"}, SegmentCase{"", ""}));

TEST(RequestUrl, CallParametersMergeWithTheBaseQuery) {
  auto base = ParseWithDefaultScheme("https://example.org/?z=1&m=base", "https");
  ASSERT_TRUE(base);
  const auto target = BuildRequestUrl(*base, {"x"}, {{"m", "call value"}, {"a&b", "1=2"}});
  EXPECT_EQ(target.url, "https://example.org/x?a%26b=1%3D2&m=base&m=call+value&z=1");
}

// A request URL never names a host that the base does not have.
TEST(RequestUrl, EmptyFirstSegmentWithoutAHostStaysAPath) {
  for (const std::string setting : {"localhost:", "https:", "x:/"}) {
    auto base = ParseWithDefaultScheme(setting, "https");
    ASSERT_TRUE(base) << setting;
    ASSERT_FALSE(base->hasAuthority);
    const auto target = BuildRequestUrl(*base, {"", "evil.example", "login"}, {});
    auto reread = platform::url::Parse(target.url);
    ASSERT_TRUE(reread) << target.url;
    EXPECT_EQ(reread->host, "") << target.url;
    EXPECT_EQ(reread->path, "//evil.example/login") << target.url;
    EXPECT_EQ(target.decodedPath, "//evil.example/login");
  }
}

struct FailureCase {
  std::string setting;
  std::string text;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.setting; }

class BadSetting : public testing::TestWithParam<FailureCase> {};

TEST_P(BadSetting, FailsWithQuotedSettingAndReason) {
  const FailureCase& c = GetParam();
  auto base = ParseWithDefaultScheme(c.setting, "https");
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSetting,
    testing::Values(
        FailureCase{"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
        FailureCase{"matrix example.org", R"(parse "matrix example.org": invalid character " " in path)"},
        FailureCase{"127.0.0.1:8008", R"(parse "127.0.0.1:8008": first path segment in URL cannot contain colon)"},
        FailureCase{"http://example.org:80a/", R"(parse "http://example.org:80a/": invalid port ":80a" after host)"},
        FailureCase{"http://example.org/%zz", R"(parse "http://example.org/%zz": invalid URL escape "%zz")"},
        FailureCase{"http://example.org/%4", R"(parse "http://example.org/%4": invalid URL escape "%4")"},
        FailureCase{"http://example.org/\x01", R"(parse "http://example.org/\x01": invalid control character in URL)"},
        FailureCase{"http://example.org\n", R"(parse "http://example.org\n": invalid control character in URL)"},
        FailureCase{"https://example.org/a b", R"(parse "https://example.org/a b": invalid character " " in path)"},
        FailureCase{"https://example.org/?q=a b",
                    R"(parse "https://example.org/?q=a b": invalid character " " in query)"},
        FailureCase{"https://example.org/#a b",
                    R"(parse "https://example.org/#a b": invalid character " " in fragment)"},
        FailureCase{"https://b\xC3\xBC"
                    "cher.de",
                    "parse \"https://b\xC3\xBC"
                    "cher.de\": invalid character \"\xC3\xBC\" in host name"},
        FailureCase{"http://[::1", R"(parse "http://[::1": invalid IP literal "[::1" in host)"},
        FailureCase{"https://a b@example.org",
                    R"(parse "https://a b@example.org": invalid character " " in user information)"},
        // A password in the setting never reaches the text.
        FailureCase{"https://bot:s3cret@a b/", R"(parse "https://bot:xxxxx@a b/": invalid character " " in host name)"},
        FailureCase{"https://bot:pa:ss@a b/", R"(parse "https://bot:xxxxx@a b/": invalid character " " in host name)"},
        // Nor a part of it, where the reason would point into it.
        FailureCase{
            "https://bot:pa/ss@host",
            R"(parse "https://bot:xxxxx@host": the password holds "/", "?" or "#" (write them as %2F, %3F and %23))"},
        FailureCase{
            "https://bot:p%zzw@host",
            R"(parse "https://bot:xxxxx@host": invalid character or escape in the password (write it percent-encoded))"},
        FailureCase{
            "https://bot:p w@host",
            R"(parse "https://bot:xxxxx@host": invalid character or escape in the password (write it percent-encoded))"}));

// The password is all that follows the first ":" of the user information, to its last "@".
TEST(MaskPassword, FromTheFirstColonToTheLastAt) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://bot:pa:ss@host", "http://bot:xxxxx@host"},
      {"http://bot:p@ss@host/x", "http://bot:xxxxx@host/x"},
      {"http://bot:@host", "http://bot:xxxxx@host"},
      {"http://bot@host", "http://bot@host"},
      {"http://host:8448/@bot:x", "http://host:8448/@bot:x"},
      {"bot:pa:ss@host", "bot:pa:ss@host"},  // no authority: "bot" reads as the scheme
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(platform::url::MaskPassword(text), shown) << text;
}

// What the HTTP layer needs besides the components: whether "@" and "?" were written, and
// whether the host is an address.
TEST(Parse, TellsWhatWasWritten) {
  // text -> user information, host, query, hasUserInfo, hostIsAddress, hasQuery
  const std::tuple<std::string, std::string, std::string, std::string, bool, bool, bool> cases[] = {
      {"http://h/x", "", "h", "", false, false, false},
      {"http://@h/x?", "", "h", "", true, false, true},
      {"http://bot:p%40ss@127.0.0.1/?a=1#f", "bot:p%40ss", "127.0.0.1", "a=1", true, true, true},
      {"http://[::1]:8080/", "", "[::1]", "", false, true, false},
      {"http://[v1.x]/", "", "[v1.x]", "", false, false, false},
      {"http://1.2.3.4.5/", "", "1.2.3.4.5", "", false, false, false},
      {"http://256.1.1.1/", "", "256.1.1.1", "", false, false, false},
  };
  for (const auto& [text, userInfo, host, query, hasUserInfo, hostIsAddress, hasQuery] : cases) {
    SCOPED_TRACE(text);
    const auto url = platform::url::Parse(text);
    ASSERT_TRUE(url) << url.error().text;
    EXPECT_EQ(url->userInfo, userInfo);
    EXPECT_EQ(url->host, host);
    EXPECT_EQ(url->query, query);
    EXPECT_EQ(url->hasUserInfo, hasUserInfo);
    EXPECT_EQ(url->hostIsAddress, hostIsAddress);
    EXPECT_EQ(url->hasQuery, hasQuery);
  }
}

TEST(Resolve, LocationsAgainstTheRequestUrl) {
  const std::string base = "http://h:8008/_matrix/client/r0/login?x=1";
  const std::pair<std::string, std::string> cases[] = {
      {"/other", "http://h:8008/other"},
      {"../r1/login", "http://h:8008/_matrix/client/r1/login"},
      {"r1", "http://h:8008/_matrix/client/r0/r1"},
      {"?y=2", "http://h:8008/_matrix/client/r0/login?y=2"},
      {"//h2:81/x", "http://h2:81/x"},
      {"https://h3/y", "https://h3/y"},
      {"", "http://h:8008/_matrix/client/r0/login?x=1"},
      {"./a/../../b#top", "http://h:8008/_matrix/client/b#top"},
      {"/a/%2e%2E/b%2F", "http://h:8008/a/%2e%2E/b%2F"},
  };
  for (const auto& [reference, resolved] : cases) {
    const auto got = platform::url::Resolve(base, reference);
    EXPECT_EQ(got ? *got : got.error().text, resolved) << reference;
  }
}

TEST(Resolve, FailsOnWhatIsNoReference) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"http://h/", "http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://h/", "/%zz", R"(parse "/%zz": invalid URL escape "%zz")"},
      {"http://h/", "http://bot:pw@a b/", R"(parse "http://bot:xxxxx@a b/": invalid character " " in host name)"},
      {"/chat", "login", R"(resolve "login" against "/chat": the base is not absolute)"},
  };
  for (const auto& [base, reference, text] : cases) {
    const auto got = platform::url::Resolve(base, reference);
    ASSERT_FALSE(got) << reference;
    EXPECT_EQ(got.error().text, text);
  }
}

}  // namespace
