#include <gtest/gtest.h>

#include <string>

#include "matrix-client/secrets.hpp"
#include "tests/support/test-env.hpp"

namespace matrixclient {
namespace {

using SecretsTest = testsupport::CleanEnvironment;

TEST_F(SecretsTest, EveryFormOfASecretIsHidden) {
  Secrets secrets;
  secrets.Add("s3cr&t<pw> \"ä\"\n\xF0\x9F\x98\x80");
  // the text a server might send -> what is shown
  const std::pair<std::string, std::string> cases[] = {
      {"as is: s3cr&t<pw> \"ä\"\n\xF0\x9F\x98\x80.", "as is: xxxxx."},
      {R"(JSON: s3cr\u0026t\u003cpw\u003e \"ä\"\n😀.)", "JSON: xxxxx."},
      {R"(ASCII JSON: s3cr&t<pw> \"\u00e4\"\n\ud83d\ude00.)", "ASCII JSON: xxxxx."},
      {"quoted: s3cr&t<pw> \\\"ä\\\"\n\xF0\x9F\x98\x80.", "quoted: xxxxx."},
      {"URL: s3cr%26t%3Cpw%3E%20%22%C3%A4%22%0A%F0%9F%98%80.", "URL: xxxxx."},
      {"url: s3cr%26t%3cpw%3e%20%22%c3%a4%22%0a%f0%9f%98%80.", "url: xxxxx."},
      {"query: s3cr%26t%3Cpw%3E+%22%C3%A4%22%0A%F0%9F%98%80.", "query: xxxxx."},
      {"twice: s3cr&t<pw> \"ä\"\n\xF0\x9F\x98\x80 and s3cr&t<pw> \"ä\"\n\xF0\x9F\x98\x80", "twice: xxxxx and xxxxx"},
      {"a part: s3cr&t", "a part: s3cr&t"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(secrets.Hide(text), shown) << text;
}

TEST_F(SecretsTest, TheRunsSecretsAndTheirBasicCredentials) {
  Set("HTTPS_PROXY", "http://proxyuser:pr%40xy:pw@proxy.lan:3128");
  Secrets secrets = Secrets::OfRun("botpw", "https://hsuser:h%3As@matrix.example.org");
  secrets.Add("syt_token");
  const std::pair<std::string, std::string> cases[] = {
      {"password botpw, token syt_token", "password xxxxx, token xxxxx"},
      {"URL password h%3As, decoded h:s", "URL password xxxxx, decoded xxxxx"},
      {"Authorization: Basic aHN1c2VyOmg6cw==", "Authorization: Basic xxxxx"},
      {"proxy password pr%40xy:pw, decoded pr@xy:pw", "proxy password xxxxx, decoded xxxxx"},
      {"Proxy-Authorization: Basic cHJveHl1c2VyOnByQHh5OnB3", "Proxy-Authorization: Basic xxxxx"},
      {"user names hsuser and proxyuser", "user names hsuser and proxyuser"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(secrets.Hide(text), shown) << text;
  EXPECT_EQ(Secrets::OfRun("", "").Hide("nothing to hide"), "nothing to hide");
}

}  // namespace
}  // namespace matrixclient
