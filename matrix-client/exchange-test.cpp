// The client and the HTTP layer against a scripted server on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "matrix-client/client.hpp"
#include "matrix-client/login.hpp"
#include "tests/support/loopback-server.hpp"

namespace {

using namespace matrixclient;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing_support::Answer;
using testing_support::LoopbackServer;
using testing_support::ReceivedRequest;
using testing_support::Reply;

constexpr std::string_view kLoginPath = "/_matrix/client/r0/login";
constexpr std::string_view kLoginOk = R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV"})";

LoginRequest RunLogin() {
  LoginRequest request;
  request.Type = "m.login.password";
  request.Identifier.Type = "m.id.user";
  request.Identifier.User = "bot";
  request.Password = "secret";
  request.StoreCredentials = true;
  return request;
}

std::string SomeContent() { return ContentJson({"m.text", "Heute", "org.matrix.custom.html", "<b>Heute</b> &amp;"}); }

Client MakeClient(std::string_view url, std::string_view accessToken = "",
                  std::chrono::milliseconds timeLimit = std::chrono::seconds(10)) {
  auto client = NewClient(url, "", accessToken, timeLimit);
  if (!client) ADD_FAILURE() << client.error().text;
  return std::move(*client);
}

std::string LoginFailure(std::string_view url, std::chrono::milliseconds timeLimit = std::chrono::seconds(10)) {
  Client client = MakeClient(url, "", timeLimit);
  auto answer = Login(client, RunLogin());
  return answer ? "succeeded" : answer.error().text;
}

TEST(Exchange, LoginThenSendOverOneConnection) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.method == "POST")
      return Answer(200, "OK",
                    R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV",)"
                    R"("well_known":{"m.homeserver":{"base_url":"https://elsewhere/"}}})");
    return Answer(200, "OK", R"({"event_id":"$ev"})");
  });
  Client client = MakeClient(server.Url());
  ASSERT_TRUE(Login(client, RunLogin()));
  EXPECT_EQ(client.DeviceId, "DEV");
  EXPECT_EQ(client.AccessToken, "tok");
  EXPECT_EQ(client.UserId, "@bot:hs");
  EXPECT_EQ(client.HomeserverUrl.host, "127.0.0.1");  // well_known is not taken without the flag

  auto sent = SendMessageEvent(client, "!room:hs", "m.room.message", SomeContent());
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(sent->EventId, "$ev");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(server.Connections(), 1);

  const ReceivedRequest& login = requests[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.target, kLoginPath);
  EXPECT_EQ(login.Header("Content-Type"), "application/json");
  EXPECT_EQ(login.Header("User-Agent"), "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(login.Header("Authorization"), std::nullopt);
  EXPECT_EQ(login.Header("Expect"), std::nullopt);
  EXPECT_EQ(login.body, LoginRequestJson(RunLogin()));

  const ReceivedRequest& send = requests[1];
  EXPECT_EQ(send.method, "PUT");
  EXPECT_THAT(send.target, MatchesRegex("/_matrix/client/r0/rooms/%21room:hs/send/m.room.message/quorvel_[0-9]+_1"));
  EXPECT_EQ(send.Header("Content-Type"), "application/json");
  EXPECT_EQ(send.Header("User-Agent"), "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(send.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(send.body, SomeContent());
}

TEST(Exchange, BasePathAndQueryOnTheWire) {
  LoopbackServer server([](const ReceivedRequest&) { return Answer(200, "OK", kLoginOk); });
  ASSERT_EQ(LoginFailure(server.Url() + "/chat/?b=2&a=x%20y#frag"), "succeeded");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/chat/_matrix/client/r0/login?a=x+y&b=2");
}

TEST(Exchange, StoredHomeserverUrlServesTheNextCall) {
  std::string movedTo;
  LoopbackServer server([&](const ReceivedRequest& request) {
    if (request.method == "POST")
      return Answer(200, "OK", R"({"access_token":"tok","well_known":{"m.homeserver":{"base_url":")" + movedTo + R"("}}})");
    return Answer(200, "OK", "{}");
  });
  movedTo = server.Url() + "/moved";
  Client client = MakeClient(server.Url());
  LoginRequest request = RunLogin();
  request.StoreHomeserverUrl = true;
  ASSERT_TRUE(Login(client, request));
  ASSERT_TRUE(SendMessageEvent(client, "!r:hs", "m.room.message", SomeContent()));
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_THAT(server.Requests()[1].target, StartsWith("/moved/_matrix/client/r0/rooms/"));
}

struct RefusalCase {
  std::string name;
  Reply reply;
  std::string failure;  // the whole text, or its start when it ends in "..."
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
// Brace-initialised Reply members inside testing::Values trip g++ 12's maybe-uninitialized at -O2.
Reply Raw(std::string bytes, Reply::Then then) { return Reply{std::move(bytes), then}; }


class LoginRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(LoginRefused, OneRequestAndTheExactText) {
  const RefusalCase& c = GetParam();
  LoopbackServer server([&](const ReceivedRequest&) { return c.reply; });
  const std::string failure = LoginFailure(server.Url());
  if (c.failure.ends_with("...")) {
    EXPECT_THAT(failure, StartsWith(c.failure.substr(0, c.failure.size() - 3)));
  } else {
    EXPECT_EQ(failure, c.failure);
  }
  EXPECT_EQ(server.Requests().size(), 1u);  // never retried
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoginRefused,
    testing::Values(
        RefusalCase{"WrongPassword",
                    Answer(403, "Forbidden", R"({"errcode":"M_FORBIDDEN","error":"Invalid username or password"})"),
                    "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username or password"},
        // A Matrix error's keys are compared byte for byte.
        RefusalCase{"ErrcodeInCapitals", Answer(403, "Forbidden", R"({"ERRCODE":"M_FORBIDDEN","error":"x"})"),
                    "failed to POST /_matrix/client/r0/login: 403 Forbidden"},
        RefusalCase{"ErrorInOtherCase", Answer(403, "Forbidden", R"({"errcode":"M_FORBIDDEN","Error":"x"})"),
                    "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): "},
        RefusalCase{"ErrorPageOfAProxy", Answer(502, "Bad Gateway", "<html><body>Bad Gateway</body></html>"),
                    "failed to POST /_matrix/client/r0/login: 502 Bad Gateway"},
        RefusalCase{"StatusLineWithoutReason", Answer(502, "", ""),
                    "failed to POST /_matrix/client/r0/login: 502 Bad Gateway"},
        RefusalCase{"OwnReasonPhrase", Answer(503, "Down For Maintenance", "{}"),
                    "failed to POST /_matrix/client/r0/login: 503 Down For Maintenance"},
        RefusalCase{"UnknownStatusWithoutReason", Answer(599, "", ""), "failed to POST /_matrix/client/r0/login: 599"},
        RefusalCase{"NotJson", Answer(200, "OK", "<html>"), "failed to unmarshal response body: ..."},
        RefusalCase{"Null", Answer(200, "OK", "null"), "failed to unmarshal response body: login answer is null"},
        RefusalCase{"TokenOfWrongType", Answer(200, "OK", R"({"access_token":7})"),
                    R"(failed to unmarshal response body: cannot unmarshal number into "access_token" of type string)"},
        RefusalCase{"BodyCutShort", Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_", Reply::Then::Close),
                    "failed to read response body: ..."},
        RefusalCase{"RefusalBodyCutShort",
                    Raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\n{\"errcode\"", Reply::Then::Close),
                    "failed to read response body: ..."},
        RefusalCase{"ClosedWithoutAnswer", Raw("", Reply::Then::Close), "request error: ..."}),
    [](const auto& info) { return info.param.name; });

TEST(Exchange, LimitRunsOutBeforeTheAnswer) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply{"", Reply::Then::Hang}; });
  EXPECT_THAT(LoginFailure(server.Url(), std::chrono::milliseconds(300)), StartsWith("request error: "));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(Exchange, LimitRunsOutWhileTheBodyIsRead) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_", Reply::Then::Hang};
  });
  EXPECT_THAT(LoginFailure(server.Url(), std::chrono::milliseconds(300)), StartsWith("failed to read response body: "));
}

TEST(Exchange, RedirectsFollowedUpToTen) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Answer(302, "Found", "", {"Location: /_matrix/client/r0/login"});
  });
  EXPECT_THAT(LoginFailure(server.Url()), StartsWith("request error: "));
  EXPECT_EQ(server.Requests().size(), 11u);
}

TEST(Exchange, StatusTextIsTheLastAnswers) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.target == kLoginPath) return Answer(307, "Temporary Redirect", "", {"Location: /elsewhere"});
    return Answer(503, "", "");
  });
  EXPECT_EQ(LoginFailure(server.Url()), "failed to POST /_matrix/client/r0/login: 503 Service Unavailable");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].method, "POST");
  EXPECT_EQ(server.Requests()[1].body, LoginRequestJson(RunLogin()));
}

TEST(Exchange, RedirectsStayOnTheConfiguredHostAndPort) {
  LoopbackServer other([](const ReceivedRequest&) { return Answer(200, "OK", "{}"); });
  LoopbackServer server([&](const ReceivedRequest& request) {
    if (request.target.starts_with("/same")) return Answer(200, "OK", "{}");
    if (request.target.find("/send/a/") != std::string::npos)
      return Answer(307, "Temporary Redirect", "", {"Location: /same"});
    return Answer(307, "Temporary Redirect", "", {"Location: " + other.Url() + "/other?access_token=tok"});
  });
  Client client = MakeClient(server.Url(), "tok");
  ASSERT_TRUE(SendMessageEvent(client, "!r:hs", "a", SomeContent()));
  const auto refused = SendMessageEvent(client, "!r:hs", "b", SomeContent());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "request error: redirect to " + other.Url() + "/other not followed: it leads to another host or port");

  const auto here = server.Requests();
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[1].target, "/same");
  EXPECT_EQ(here[1].Header("Authorization"), "Bearer tok");
  EXPECT_TRUE(other.Requests().empty());
}

TEST(Exchange, SendWithoutTokenGoesWithoutAuthorization) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.method == "POST") return Answer(200, "OK", R"({"user_id":"@bot:hs"})");
    return Answer(401, "Unauthorized", R"({"errcode":"M_MISSING_TOKEN","error":"Missing access token"})");
  });
  Client client = MakeClient(server.Url());
  ASSERT_TRUE(Login(client, RunLogin()));
  auto sent = SendMessageEvent(client, "!room:hs", "m.room.message", SomeContent());
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().text,
              MatchesRegex("failed to PUT /_matrix/client/r0/rooms/!room:hs/send/m.room.message/quorvel_[0-9]+_1: "
                           "M_MISSING_TOKEN \\(HTTP 401\\): Missing access token"));
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].Header("Authorization"), std::nullopt);
}

TEST(Exchange, TokenOnlyFromItsExactKey) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"ACCESS_TOKEN":"tok"})", std::nullopt},
      {R"({"Access_Token":"tok"})", std::nullopt},
      {R"({"access_token":"tok","Access_Token":5})", "Bearer tok"},
  };
  for (const auto& [login, authorization] : cases) {
    LoopbackServer server([login](const ReceivedRequest& request) {
      if (request.method == "POST") return Answer(200, "OK", std::string(login));
      return Answer(200, "OK", "{}");
    });
    Client client = MakeClient(server.Url());
    ASSERT_TRUE(Login(client, RunLogin())) << login;
    ASSERT_TRUE(SendMessageEvent(client, "!room:hs", "m.room.message", SomeContent())) << login;
    ASSERT_EQ(server.Requests().size(), 2u) << login;
    EXPECT_EQ(server.Requests()[1].Header("Authorization"), authorization) << login;
  }
}

TEST(Exchange, SendNotRetriedWhenTheReusedConnectionDies) {
  const std::pair<Reply::Then, std::string> ends[] = {
      {Reply::Then::Close, "request error: connection closed before an answer"},
      {Reply::Then::Reset, "request error: reading the answer: Connection reset by peer"}};
  for (const auto& [end, failure] : ends) {
    LoopbackServer server([end](const ReceivedRequest& request) {
      if (request.method == "POST") return Answer(200, "OK", kLoginOk);
      return Reply{"", end};
    });
    Client client = MakeClient(server.Url());
    ASSERT_TRUE(Login(client, RunLogin()));
    auto sent = SendMessageEvent(client, "!room:hs", "m.room.message", SomeContent());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text, failure);
    EXPECT_EQ(server.Requests().size(), 2u);
  }
}

TEST(Exchange, SendAnswerNotJson) {
  LoopbackServer server([](const ReceivedRequest&) { return Answer(200, "OK", "sent"); });
  Client client = MakeClient(server.Url(), "tok");
  auto sent = SendMessageEvent(client, "#alias:hs", "m.room.message", SomeContent());
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().text, StartsWith("failed to unmarshal response body: "));
  EXPECT_THAT(server.Requests()[0].target, StartsWith("/_matrix/client/r0/rooms/%23alias:hs/send/"));
}

int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(Exchange, RequestErrorsBeforeAnyAnswer) {
  EXPECT_EQ(LoginFailure("localhost:8008"), R"(request error: unsupported protocol scheme "localhost")");
  EXPECT_EQ(LoginFailure("ftp://127.0.0.1/"), R"(request error: unsupported protocol scheme "ftp")");
  EXPECT_EQ(LoginFailure(""), "request error: no Host in request URL");
  EXPECT_EQ(LoginFailure("https:///chat"), "request error: no Host in request URL");
  EXPECT_THAT(LoginFailure("http://127.0.0.1:" + std::to_string(UnusedPort())), StartsWith("request error: "));
}

// Proxies come from HTTP_PROXY, HTTPS_PROXY and NO_PROXY in either case, and from nothing else.
class Proxy : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kNames) {
      unsetenv(name);
      if (const auto it = saved_.find(name); it != saved_.end()) setenv(name, it->second.c_str(), 1);
    }
  }
  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  // Answers as a homeserver would, to requests sent to it as a proxy.
  LoopbackServer proxy_{[](const ReceivedRequest& request) {
    if (request.method == "CONNECT") return Answer(403, "Forbidden", "");
    return Answer(200, "OK", kLoginOk);
  }};
  LoopbackServer upperProxy_{[](const ReceivedRequest&) { return Answer(200, "OK", kLoginOk); }};
  LoopbackServer homeserver_{[](const ReceivedRequest&) { return Answer(200, "OK", kLoginOk); }};

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "no_proxy",   "NO_PROXY",   "all_proxy",   "ALL_PROXY"};
  std::map<std::string, std::string> saved_;
};

TEST_F(Proxy, UpperCaseHttpProxy) {
  Set("HTTP_PROXY", proxy_.Url());
  EXPECT_EQ(LoginFailure("http://homeserver.invalid"), "succeeded");
  ASSERT_EQ(proxy_.Requests().size(), 1u);
  EXPECT_EQ(proxy_.Requests()[0].target, "http://homeserver.invalid/_matrix/client/r0/login");
}

TEST_F(Proxy, UpperCaseWinsOverLowerCase) {
  Set("http_proxy", proxy_.Url());
  Set("HTTP_PROXY", upperProxy_.Url());
  EXPECT_EQ(LoginFailure("http://homeserver.invalid"), "succeeded");
  EXPECT_EQ(upperProxy_.Requests().size(), 1u);
  EXPECT_EQ(proxy_.Requests().size(), 0u);
}

TEST_F(Proxy, NoProxyNamesTheHost) {
  Set("HTTP_PROXY", proxy_.Url());
  Set("no_proxy", "example.org,homeserver.invalid");
  EXPECT_THAT(LoginFailure("http://homeserver.invalid"), StartsWith("request error: "));
  EXPECT_EQ(proxy_.Requests().size(), 0u);
}

TEST_F(Proxy, LoopbackNeverProxied) {
  Set("HTTP_PROXY", proxy_.Url());
  Set("NO_PROXY", "example.org");
  const std::string port = std::to_string(homeserver_.Port());
  EXPECT_EQ(LoginFailure("http://127.0.0.1:" + port), "succeeded");
  EXPECT_EQ(LoginFailure("http://localhost:" + port), "succeeded");
  EXPECT_EQ(homeserver_.Requests().size(), 2u);
  EXPECT_EQ(proxy_.Requests().size(), 0u);
}

TEST_F(Proxy, HttpsProxyForHttpsOnly) {
  Set("HTTP_PROXY", upperProxy_.Url());
  Set("HTTPS_PROXY", proxy_.Url());
  EXPECT_THAT(LoginFailure("https://homeserver.invalid"), StartsWith("request error: "));
  ASSERT_EQ(proxy_.Requests().size(), 1u);
  EXPECT_EQ(proxy_.Requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy_.Requests()[0].target, "homeserver.invalid:443");
  EXPECT_EQ(upperProxy_.Requests().size(), 0u);
}

TEST_F(Proxy, AllProxyIgnored) {
  Set("ALL_PROXY", proxy_.Url());
  Set("all_proxy", proxy_.Url());
  EXPECT_THAT(LoginFailure("http://homeserver.invalid"), StartsWith("request error: "));
  EXPECT_EQ(proxy_.Requests().size(), 0u);
}

}  // namespace
