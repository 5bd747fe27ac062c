#include <gtest/gtest.h>

#include "platform/http/proxy.hpp"
#include "tests/support/test-env.hpp"

namespace platform::http {
namespace {

TEST(NoProxy, MatchesDomainsAddressesAndRanges) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"*", "matrix.example.org", true},
      {"example.org", "example.org", true},
      {"example.org", "matrix.example.org", true},
      {".example.org", "matrix.example.org", true},
      {"*.example.org", "matrix.EXAMPLE.org", true},
      {"example.org", "badexample.org", false},
      {"matrix.example.org", "example.org", false},
      {" other.net , example.org ", "example.org", true},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"192.168.1.7", "192.168.1.7", true},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "fe80::1", false},
      {"10.0.0.0/8", "example.org", false},
      {"", "example.org", false},
  };
  for (const auto& [list, host, matches] : cases) {
    EXPECT_EQ(NoProxyMatches(list, host), matches) << "\"" << list << "\" for " << host;
  }
}

TEST(ParseProxy, ReadsHostPortAndCredentials) {
  auto plain = ParseProxy("proxy.lan:3128");
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(*plain, (Proxy{"proxy.lan", 3128, "", false}));
  auto withUser = ParseProxy("http://bot:p%3Ass@proxy.lan");
  ASSERT_TRUE(withUser.has_value()) << withUser.error();
  EXPECT_EQ(*withUser, (Proxy{"proxy.lan", 80, "bot:p:ss", true}));
}

TEST(ParseProxy, RefusesOtherKindsOfProxy) {
  EXPECT_EQ(ParseProxy("socks5://proxy.lan:1080").error(),
            "invalid proxy \"socks5://proxy.lan:1080\": unsupported protocol scheme \"socks5\"");
  EXPECT_EQ(ParseProxy("https://proxy.lan").error(),
            "invalid proxy \"https://proxy.lan\": unsupported proxy scheme \"https\"");
}

class ProxyFromEnvironment : public testsupport::CleanEnvironment {
 protected:
  static std::string Chosen(const std::string& url) {
    const auto proxy = ProxyFor(*ParseTarget(url));
    if (!proxy) return "error: " + proxy.error();
    return *proxy ? (*proxy)->host + ":" + std::to_string((*proxy)->port) : "direct";
  }
};

TEST_F(ProxyFromEnvironment, EachSchemeHasItsVariable) {
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "direct");
  Set("HTTP_PROXY", "http://plain.lan:3128");
  EXPECT_EQ(Chosen("http://matrix.example.org/"), "plain.lan:3128");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "direct");
  Set("https_proxy", "tls.lan:3129");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "tls.lan:3129");
}

TEST_F(ProxyFromEnvironment, UpperCaseWinsOverLowerCase) {
  Set("https_proxy", "lower.lan:1");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "lower.lan:1");
  Set("HTTPS_PROXY", "upper.lan:2");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "upper.lan:2");
  Set("HTTPS_PROXY", "");  // empty counts as unset
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "lower.lan:1");
  Set("http_proxy", "lower.lan:3");
  Set("HTTP_PROXY", "upper.lan:4");
  EXPECT_EQ(Chosen("http://matrix.example.org/"), "upper.lan:4");
  Set("NO_PROXY", "other.example");
  Set("no_proxy", "example.org");
  EXPECT_EQ(Chosen("http://matrix.example.org/"), "upper.lan:4") << "NO_PROXY wins over no_proxy";
  Set("NO_PROXY", "example.org");
  Set("no_proxy", "other.example");
  EXPECT_EQ(Chosen("http://matrix.example.org/"), "direct");
}

TEST_F(ProxyFromEnvironment, NoProxyAndLoopbackGoDirect) {
  Set("HTTPS_PROXY", "proxy.lan:3128");
  Set("NO_PROXY", "internal.example");
  EXPECT_EQ(Chosen("https://matrix.internal.example/"), "direct");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "proxy.lan:3128");
  Set("NO_PROXY", "example.org");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "direct");
  for (const char* loopback : {"https://localhost:8448/", "https://LOCALHOST/", "https://127.0.0.1/",
                               "https://127.8.9.10/", "https://[::1]:8448/"}) {
    EXPECT_EQ(Chosen(loopback), "direct") << loopback;
  }
}

// Only the variables the session names are read: not ALL_PROXY, which other clients read.
TEST_F(ProxyFromEnvironment, AllProxyIsNotRead) {
  Set("ALL_PROXY", "all.lan:3128");
  Set("all_proxy", "all.lan:3129");
  EXPECT_EQ(Chosen("http://matrix.example.org/"), "direct");
  EXPECT_EQ(Chosen("https://matrix.example.org/"), "direct");
}

TEST_F(ProxyFromEnvironment, ABadProxyValueFailsTheRequest) {
  Set("HTTPS_PROXY", "socks5://proxy.lan");
  EXPECT_EQ(Chosen("https://matrix.example.org/"),
            "error: invalid proxy \"socks5://proxy.lan\": unsupported protocol scheme \"socks5\"");
}

TEST_F(ProxyFromEnvironment, ARefusedValueNeverShowsItsPassword) {
  // value -> the failure, which must hold no part of the password "pa:ss/w@rd" or "s3cret"
  const std::pair<std::string, std::string> cases[] = {
      {"https://bot:s3cret@proxy.lan:3128",
       "invalid proxy \"https://bot:xxxxx@proxy.lan:3128\": unsupported proxy scheme \"https\""},
      {"socks5://bot:s3cret@proxy.lan",
       "invalid proxy \"socks5://bot:xxxxx@proxy.lan\": unsupported protocol scheme \"socks5\""},
      {"http://bot:s3cret@proxy.lan:99999", "invalid proxy \"http://bot:xxxxx@proxy.lan:99999\": invalid port"},
      {"bot:s3cret@proxy.lan:port", "invalid proxy \"bot:xxxxx@proxy.lan:port\": not a URL"},
      {"http://bot:s3cret@proxy lan", "invalid proxy \"http://bot:xxxxx@proxy lan\": not a URL"},
      {"http://bot:pa:ss/w@rd@proxy.lan:3128/x y", "invalid proxy \"http://bot:xxxxx@proxy.lan:3128/x y\": not a URL"},
      {"bot:pa:ss/w@rd@proxy.lan", "invalid proxy \"bot:xxxxx@proxy.lan\": not a URL"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    Set("HTTPS_PROXY", value);
    const std::string chosen = Chosen("https://matrix.example.org/");
    EXPECT_EQ(chosen, "error: " + text);
    for (const std::string part : {"s3cret", "pa:ss", "ss/w", "w@rd"})
      EXPECT_EQ(chosen.find(part), std::string::npos) << part;
  }
}

TEST(MaskProxy, MasksThePasswordToTheLastAt) {
  const std::pair<std::string, std::string> cases[] = {
      {"proxy.lan:3128", "proxy.lan:3128"},
      {"http://proxy.lan:3128", "http://proxy.lan:3128"},
      {"http://bot@proxy.lan", "http://bot@proxy.lan"},
      {"http://bot:pw@proxy.lan", "http://bot:xxxxx@proxy.lan"},
      {"bot:pa:ss@proxy.lan", "bot:xxxxx@proxy.lan"},
      {"http://bot:p@ss@proxy.lan", "http://bot:xxxxx@proxy.lan"},
      {"http://bot:@proxy.lan", "http://bot:xxxxx@proxy.lan"},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(MaskProxy(value), shown) << value;
}

TEST_F(ProxyFromEnvironment, TheUserinfosOfEveryProxyVariable) {
  Set("HTTPS_PROXY", "http://a:one@p.lan");
  Set("http_proxy", "b:t@wo@p.lan:3128");
  Set("HTTP_PROXY", "p.lan");
  EXPECT_EQ(ProxyUserinfos(), (std::vector<std::string>{"b:t@wo", "a:one"}));
}

}  // namespace
}  // namespace platform::http
