// The client and the HTTP layer against a scripted server on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "matrix-client/client.hpp"
#include "matrix-client/login.hpp"
#include "tests/support/test-env.hpp"
#include "tests/support/test-server.hpp"

namespace {

using namespace matrixclient;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testsupport::Answer;
using testsupport::Received;
using testsupport::Reply;
using testsupport::TestServer;

// The client's prefix segments joined with the login call's own; it serves both as the expected
// target and as the target the redirect test matches on.
constexpr std::string_view kLoginPath = "/_matrix/client/r0/login";
// Holds no well_known, so the client's homeserver URL has nothing to be replaced with.
constexpr std::string_view kLoginOk = R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV"})";

// StoreCredentials is what makes a later send carry the token: without it Login would return the
// answer but leave the client's own fields as they were. StoreHomeserverUrl stays false, and the
// one test that needs it sets it itself.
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

// Nothing (and a failure recorded) when the client cannot be made: the caller stops there.
std::optional<Client> MakeClient(std::string_view url, std::string_view accessToken = "",
                                 std::chrono::milliseconds timeLimit = std::chrono::seconds(10)) {
  auto client = NewClient(url, "", accessToken, timeLimit);
  if (!client) {
    ADD_FAILURE() << client.error().text;
    return std::nullopt;
  }
  // The client owns its HTTP session, so it is moved out of the result into the optional instead
  // of being copied.
  return std::move(*client);
}

// Folds each outcome into one string: "no client", "succeeded" or the error text. A test can then
// compare success and failure alike with a single expectation. Each call makes its own client, so
// no connection or token carries over between calls.
std::string LoginFailure(std::string_view url, std::chrono::milliseconds timeLimit = std::chrono::seconds(10)) {
  auto client = MakeClient(url, "", timeLimit);
  if (!client) return "no client";
  auto answer = Login(*client, RunLogin());
  return answer ? "succeeded" : answer.error().text;
}

// Checks the state after each step and then both requests as the server saw them. The order
// matters: the send takes its Authorization from the token that the login stored in the same
// client.
TEST(Exchange, LoginThenSendOverOneConnection) {
  TestServer server([](const Received& request) {
    if (request.method == "POST")
      return Answer("200 OK", R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV",)"
                              R"("well_known":{"m.homeserver":{"base_url":"https://elsewhere/"}}})");
    return Answer("200 OK", R"({"event_id":"$ev"})");
  });
  auto client = MakeClient(server.url());
  ASSERT_TRUE(client);
  ASSERT_TRUE(Login(*client, RunLogin()));
  EXPECT_EQ(client->DeviceId, "DEV");
  EXPECT_EQ(client->AccessToken, "tok");
  EXPECT_EQ(client->UserId, "@bot:hs");
  EXPECT_EQ(client->HomeserverUrl.host, "127.0.0.1");  // well_known is not taken without the flag

  auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(sent->EventId, "$ev");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Had the send opened a connection of its own, this would be 2.
  EXPECT_EQ(server.connections(), 1);

  const Received& login = requests[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.target, kLoginPath);
  EXPECT_EQ(login.Header("Content-Type"), "application/json");
  EXPECT_EQ(login.Header("User-Agent"), "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(login.Header("Authorization"), std::nullopt);
  EXPECT_EQ(login.Header("Expect"), std::nullopt);
  // The store flags are set in the request but never serialised, so the body is the same with or
  // without them.
  EXPECT_EQ(login.body, LoginRequestJson(RunLogin()));

  const Received& send = requests[1];
  EXPECT_EQ(send.method, "PUT");
  // The digits in the middle vary from run to run, hence the pattern. The final 1 is the counter
  // after the first send, up from 0.
  EXPECT_THAT(send.target, MatchesRegex("/_matrix/client/r0/rooms/%21room:hs/send/m.room.message/quorvel_[0-9]+_1"));
  EXPECT_EQ(send.Header("Content-Type"), "application/json");
  EXPECT_EQ(send.Header("User-Agent"), "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(send.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(send.body, SomeContent());
}

TEST(Exchange, BasePathAndQueryOnTheWire) {
  TestServer server([](const Received&) { return Answer("200 OK", kLoginOk); });
  // The base URL's path is kept in front of the API path, and its trailing slash does not double.
  // The query is written anew: keys sorted, so "b=2&a=x%20y" becomes "a=x+y&b=2", with the space
  // as "+". The fragment "#frag" is not sent.
  ASSERT_EQ(LoginFailure(server.url() + "/chat/?b=2&a=x%20y#frag"), "succeeded");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/chat/_matrix/client/r0/login?a=x+y&b=2");
}

TEST(Exchange, StoredHomeserverUrlServesTheNextCall) {
  // Captured by reference because the server's address is known only once it has been constructed.
  // It is filled in before the first request, so the login answer already holds the final URL.
  std::string movedTo;
  TestServer server([&](const Received& request) {
    if (request.method == "POST")
      return Answer("200 OK",
                    R"({"access_token":"tok","well_known":{"m.homeserver":{"base_url":")" + movedTo + R"("}}})");
    return Answer("200 OK", "{}");
  });
  movedTo = server.url() + "/moved";
  auto client = MakeClient(server.url());
  ASSERT_TRUE(client);
  LoginRequest request = RunLogin();
  // Without this flag the base_url in the answer would be ignored and the send would go to the
  // path without "/moved".
  request.StoreHomeserverUrl = true;
  ASSERT_TRUE(Login(*client, request));
  ASSERT_TRUE(SendMessageEvent(*client, "!r:hs", "m.room.message", SomeContent()));
  ASSERT_EQ(server.requests().size(), 2u);
  // The new URL's path takes the place of the old one and the prefix segments follow it. The
  // address is the same server's, so both requests are counted in one list.
  EXPECT_THAT(server.requests()[1].target, StartsWith("/moved/_matrix/client/r0/rooms/"));
}

// One row of the table below: the server's reply and the error text that the login must end in.
struct RefusalCase {
  std::string name;
  Reply reply;
  std::string failure;  // the whole text, or its start when it ends in "..."
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
// Brace-initialised Reply members inside testing::Values trip g++ 12's maybe-uninitialized at -O2.
Reply Raw(std::string bytes, Reply::Then then) { return Reply{std::move(bytes), then}; }


// Runs the test below once for each row of the table.
class LoginRefused : public testing::TestWithParam<RefusalCase> {};

// An expectation ending in "..." is compared as a prefix, with those three characters cut off:
// "request error: ..." requires the text to start with "request error: ". It serves rows whose
// remaining text comes from a lower layer; the others must match in full.
TEST_P(LoginRefused, OneRequestAndTheExactText) {
  const RefusalCase& c = GetParam();
  TestServer server([&](const Received&) { return c.reply; });
  const std::string failure = LoginFailure(server.url());
  if (c.failure.ends_with("...")) {
    EXPECT_THAT(failure, StartsWith(c.failure.substr(0, c.failure.size() - 3)));
  } else {
    EXPECT_EQ(failure, c.failure);
  }
  EXPECT_EQ(server.requests().size(), 1u);  // never retried
}

// The rows follow the stages of an exchange. A refusal with an errcode gives the Matrix code,
// status and message; one without gives the status line, where a missing reason is filled in from
// the known phrases (502 becomes "502 Bad Gateway") or left out when there is none, as for 599. A
// 200 fails only on its JSON, and a cut connection fails by how far the answer had come. Each name
// becomes part of a test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, LoginRefused,
    testing::Values(
        RefusalCase{"WrongPassword",
                    Answer("403 Forbidden", R"({"errcode":"M_FORBIDDEN","error":"Invalid username or password"})"),
                    "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username or password"},
        // A Matrix error's keys are compared byte for byte.
        RefusalCase{"ErrcodeInCapitals", Answer("403 Forbidden", R"({"ERRCODE":"M_FORBIDDEN","error":"x"})"),
                    "failed to POST /_matrix/client/r0/login: 403 Forbidden"},
        RefusalCase{"ErrorInOtherCase", Answer("403 Forbidden", R"({"errcode":"M_FORBIDDEN","Error":"x"})"),
                    "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): "},
        RefusalCase{"ErrorPageOfAProxy", Answer("502 Bad Gateway", "<html><body>Bad Gateway</body></html>"),
                    "failed to POST /_matrix/client/r0/login: 502 Bad Gateway"},
        RefusalCase{"StatusLineWithoutReason", Answer("502", ""),
                    "failed to POST /_matrix/client/r0/login: 502 Bad Gateway"},
        RefusalCase{"OwnReasonPhrase", Answer("503 Down For Maintenance", "{}"),
                    "failed to POST /_matrix/client/r0/login: 503 Down For Maintenance"},
        RefusalCase{"UnknownStatusWithoutReason", Answer("599", ""), "failed to POST /_matrix/client/r0/login: 599"},
        RefusalCase{"NotJson", Answer("200 OK", "<html>"), "failed to unmarshal response body: ..."},
        RefusalCase{"Null", Answer("200 OK", "null"), "failed to unmarshal response body: login answer is null"},
        RefusalCase{"TokenOfWrongType", Answer("200 OK", R"({"access_token":7})"),
                    R"(failed to unmarshal response body: cannot unmarshal number into "access_token" of type string)"},
        RefusalCase{"BodyCutShort", Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_", Reply::Then::Close),
                    "failed to read response body: ..."},
        RefusalCase{"RefusalBodyCutShort",
                    Raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\n{\"errcode\"", Reply::Then::Close),
                    "failed to read response body: ..."},
        RefusalCase{"ClosedWithoutAnswer", Raw("", Reply::Then::Close), "request error: ..."}),
    [](const auto& info) { return info.param.name; });

// The server takes the request and then stays silent, so the 300 ms limit ends the wait. No header
// has arrived yet, hence "request error"; the count of 1 shows that a timeout is not retried
// either.
TEST(Exchange, LimitRunsOutBeforeTheAnswer) {
  TestServer server([](const Received&) { return Reply{"", Reply::Then::Stall}; });
  EXPECT_THAT(LoginFailure(server.url(), std::chrono::milliseconds(300)), StartsWith("request error: "));
  EXPECT_EQ(server.requests().size(), 1u);
}

// The header is complete but only 9 of the 100 promised bytes follow. The same limit now runs out
// during the body, and the prefix of the error changes with the stage.
TEST(Exchange, LimitRunsOutWhileTheBodyIsRead) {
  TestServer server([](const Received&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_", Reply::Then::Stall};
  });
  EXPECT_THAT(LoginFailure(server.url(), std::chrono::milliseconds(300)), StartsWith("failed to read response body: "));
}

// Each answer redirects to the login path again, so only the client's own limit ends the loop: the
// first request and ten followed redirects make 11.
TEST(Exchange, RedirectsFollowedUpToTen) {
  TestServer server([](const Received&) { return Answer("302 Found", "", "Location: /_matrix/client/r0/login\r\n"); });
  EXPECT_THAT(LoginFailure(server.url()), StartsWith("request error: "));
  EXPECT_EQ(server.requests().size(), 11u);
}

// The status comes from the last answer, but the path in the text is that of the original call,
// not "/elsewhere". A 307 requires the method and body to be repeated, which the checks on the
// second request confirm.
TEST(Exchange, StatusTextIsTheLastAnswers) {
  TestServer server([](const Received& request) {
    if (request.target == kLoginPath) return Answer("307 Temporary Redirect", "", "Location: /elsewhere\r\n");
    return Answer("503", "");
  });
  EXPECT_EQ(LoginFailure(server.url()), "failed to POST /_matrix/client/r0/login: 503 Service Unavailable");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].method, "POST");
  EXPECT_EQ(server.requests()[1].body, LoginRequestJson(RunLogin()));
}

// The event type is part of the send's path, so it selects the redirect: "a" leads to "/same" on
// this server, "b" to the other one. Both servers are on loopback and differ by port, which is
// enough for the redirect to be refused.
TEST(Exchange, RedirectsStayOnTheConfiguredHostAndPort) {
  TestServer other([](const Received&) { return Answer("200 OK", "{}"); });
  TestServer server([&](const Received& request) {
    if (request.target.starts_with("/same")) return Answer("200 OK", "{}");
    if (request.target.find("/send/a/") != std::string::npos)
      return Answer("307 Temporary Redirect", "", "Location: /same\r\n");
    // The Location carries a token in its query, while the error text expected below ends at
    // "/other": the query must not appear in messages.
    return Answer("307 Temporary Redirect", "", "Location: " + other.url() + "/other?access_token=tok\r\n");
  });
  auto client = MakeClient(server.url(), "tok");
  ASSERT_TRUE(client);
  ASSERT_TRUE(SendMessageEvent(*client, "!r:hs", "a", SomeContent()));
  const auto refused = SendMessageEvent(*client, "!r:hs", "b", SomeContent());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "request error: redirect to " + other.url() + "/other not followed: it leads to another host or port");

  // Three requests: the first send, its redirect to "/same", and the second send, whose redirect
  // is not followed. The token goes along to "/same" because host and port are unchanged.
  const auto here = server.requests();
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[1].target, "/same");
  EXPECT_EQ(here[1].Header("Authorization"), "Bearer tok");
  EXPECT_TRUE(other.requests().empty());
}

// The login succeeds although its answer has no access_token. The client's token stays empty, and
// the send then leaves the header out instead of sending "Bearer " with nothing after it.
TEST(Exchange, SendWithoutTokenGoesWithoutAuthorization) {
  TestServer server([](const Received& request) {
    if (request.method == "POST") return Answer("200 OK", R"({"user_id":"@bot:hs"})");
    return Answer("401 Unauthorized", R"({"errcode":"M_MISSING_TOKEN","error":"Missing access token"})");
  });
  auto client = MakeClient(server.url());
  ASSERT_TRUE(client);
  ASSERT_TRUE(Login(*client, RunLogin()));
  auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
  ASSERT_FALSE(sent);
  // The error text shows the path decoded, with "!room", while the same path goes over the wire as
  // "%21room".
  EXPECT_THAT(sent.error().text,
              MatchesRegex("failed to PUT /_matrix/client/r0/rooms/!room:hs/send/m.room.message/quorvel_[0-9]+_1: "
                           "M_MISSING_TOKEN \\(HTTP 401\\): Missing access token"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].Header("Authorization"), std::nullopt);
}

// Keys that differ only in case are not the token. In the last case "Access_Token" holds a number:
// if it were matched, the login would fail on the type or lose the token; instead it is ignored
// and "tok" is kept.
TEST(Exchange, TokenOnlyFromItsExactKey) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"ACCESS_TOKEN":"tok"})", std::nullopt},
      {R"({"Access_Token":"tok"})", std::nullopt},
      {R"({"access_token":"tok","Access_Token":5})", "Bearer tok"},
  };
  for (const auto& [login, authorization] : cases) {
    TestServer server([login](const Received& request) {
      if (request.method == "POST") return Answer("200 OK", std::string(login));
      return Answer("200 OK", "{}");
    });
    auto client = MakeClient(server.url());
    ASSERT_TRUE(client);
    ASSERT_TRUE(Login(*client, RunLogin())) << login;
    ASSERT_TRUE(SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent())) << login;
    ASSERT_EQ(server.requests().size(), 2u) << login;
    EXPECT_EQ(server.requests()[1].Header("Authorization"), authorization) << login;
  }
}

// A field value holds no control character but the tab, so such a token fails the send before
// anything of it is written.
TEST(Exchange, TokenWithControlCharactersIsNeverSent) {
  // The raw strings are JSON escapes that become control characters only when the client parses
  // the answer, since JSON does not allow those below 0x20 to stand unescaped. DEL (0x7F) is
  // allowed as it is, so the last token holds the byte itself.
  for (const std::string_view token : {R"(t\rk)", R"(t\nk)", R"(t\u0000k)", R"(t\u0001k)", R"(t\u001fk)", "t\x7Fk"}) {
    SCOPED_TRACE(token);
    TestServer server([token](const Received& request) {
      if (request.method == "POST") return Answer("200 OK", R"({"access_token":")" + std::string(token) + R"("})");
      return Answer("200 OK", "{}");
    });
    auto client = MakeClient(server.url());
    ASSERT_TRUE(client);
    ASSERT_TRUE(Login(*client, RunLogin()));
    const auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
    EXPECT_EQ(sent ? "sent" : sent.error().text, R"(request error: invalid value of the header "Authorization")");
    // Only the login reached the server; the send failed before its request line was written.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(Exchange, TokenWithATabOrBeyondAsciiIsSent) {
  for (const auto& [token, header] : {std::pair<std::string_view, std::string_view>{R"(t\tk)", "Bearer t\tk"},
                                      {R"(t\u00e9k)", "Bearer t\xC3\xA9k"}}) {
    SCOPED_TRACE(token);
    TestServer server([token](const Received& request) {
      if (request.method == "POST") return Answer("200 OK", R"({"access_token":")" + std::string(token) + R"("})");
      return Answer("200 OK", "{}");
    });
    auto client = MakeClient(server.url());
    ASSERT_TRUE(client);
    ASSERT_TRUE(Login(*client, RunLogin()));
    ASSERT_TRUE(SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent()));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].Header("Authorization"), header);
  }
}

// The server reads the send and then ends the connection without a byte of answer. The client
// cannot know whether the event was accepted, so it reports the failure; a retry would show as a
// third request.
TEST(Exchange, SendNotRetriedWhenTheReusedConnectionDies) {
  // An orderly close reads as the end of the stream, a reset as a system error, so the two texts
  // differ although the outcome for the caller is the same.
  const std::pair<Reply::Then, std::string> ends[] = {
      {Reply::Then::Close, "request error: connection closed before an answer"},
      {Reply::Then::Reset, "request error: reading the answer: Connection reset by peer"}};
  for (const auto& [end, failure] : ends) {
    TestServer server([end](const Received& request) {
      if (request.method == "POST") return Answer("200 OK", kLoginOk);
      return Reply{"", end};
    });
    auto client = MakeClient(server.url());
    ASSERT_TRUE(client);
    ASSERT_TRUE(Login(*client, RunLogin()));
    auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text, failure);
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

// The token is given at construction, so no login is needed and the send is request 0. The "#" of
// an alias must go out as %23: left as it is, it would begin the URL's fragment and cut off the
// rest of the path.
TEST(Exchange, SendAnswerNotJson) {
  TestServer server([](const Received&) { return Answer("200 OK", "sent"); });
  auto client = MakeClient(server.url(), "tok");
  ASSERT_TRUE(client);
  auto sent = SendMessageEvent(*client, "#alias:hs", "m.room.message", SomeContent());
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().text, StartsWith("failed to unmarshal response body: "));
  EXPECT_THAT(server.requests()[0].target, StartsWith("/_matrix/client/r0/rooms/%23alias:hs/send/"));
}

// Binding to port 0 lets the system pick a free port, and getsockname reads back which one. The
// socket never listens and is closed again, so a connection to that port finds no server.
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Passed in as the size of the buffer and overwritten with the size of the address.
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
class Proxy : public testsupport::CleanEnvironment {
 protected:
  // Answers as a homeserver would, to requests sent to it as a proxy.
  TestServer proxy_{[](const Received& request) {
    // Refusing the tunnel ends an https login right there, so the test needs no TLS server; the
    // CONNECT request itself is recorded first.
    if (request.method == "CONNECT") return Answer("403 Forbidden", "");
    return Answer("200 OK", kLoginOk);
  }};
  TestServer upperProxy_{[](const Received&) { return Answer("200 OK", kLoginOk); }};
  TestServer homeserver_{[](const Received&) { return Answer("200 OK", kLoginOk); }};
};

// Names under ".invalid" are reserved and never resolve, so the login can succeed only through the
// proxy.
TEST_F(Proxy, UpperCaseHttpProxy) {
  Set("HTTP_PROXY", proxy_.url());
  EXPECT_EQ(LoginFailure("http://homeserver.invalid"), "succeeded");
  ASSERT_EQ(proxy_.requests().size(), 1u);
  // A proxy is sent the whole URL as the target, where a homeserver gets only the path.
  EXPECT_EQ(proxy_.requests()[0].target, "http://homeserver.invalid/_matrix/client/r0/login");
}

// Each variable names a different server, so the request counts show which of the two was used.
TEST_F(Proxy, UpperCaseWinsOverLowerCase) {
  Set("http_proxy", proxy_.url());
  Set("HTTP_PROXY", upperProxy_.url());
  EXPECT_EQ(LoginFailure("http://homeserver.invalid"), "succeeded");
  EXPECT_EQ(upperProxy_.requests().size(), 1u);
  EXPECT_EQ(proxy_.requests().size(), 0u);
}

// The host is the second entry of the list, so the whole list must be searched. The direct attempt
// then fails because the name does not resolve, and the proxy sees nothing.
TEST_F(Proxy, NoProxyNamesTheHost) {
  Set("HTTP_PROXY", proxy_.url());
  Set("no_proxy", "example.org,homeserver.invalid");
  EXPECT_THAT(LoginFailure("http://homeserver.invalid"), StartsWith("request error: "));
  EXPECT_EQ(proxy_.requests().size(), 0u);
}

// NO_PROXY names an unrelated host, so it is not what keeps these requests from the proxy:
// loopback is exempt by itself, both as an address and by the name "localhost".
TEST_F(Proxy, LoopbackNeverProxied) {
  Set("HTTP_PROXY", proxy_.url());
  Set("NO_PROXY", "example.org");
  const std::string port = std::to_string(homeserver_.port());
  EXPECT_EQ(LoginFailure("http://127.0.0.1:" + port), "succeeded");
  EXPECT_EQ(LoginFailure("http://localhost:" + port), "succeeded");
  EXPECT_EQ(homeserver_.requests().size(), 2u);
  EXPECT_EQ(proxy_.requests().size(), 0u);
}

// The two variables name different servers to show that the URL's scheme picks the proxy. For
// https the client asks for a tunnel, and the target spells out the default port 443. The proxy's
// 403 to that is a request error, not an HTTP refusal by the homeserver.
TEST_F(Proxy, HttpsProxyForHttpsOnly) {
  Set("HTTP_PROXY", upperProxy_.url());
  Set("HTTPS_PROXY", proxy_.url());
  EXPECT_THAT(LoginFailure("https://homeserver.invalid"), StartsWith("request error: "));
  ASSERT_EQ(proxy_.requests().size(), 1u);
  EXPECT_EQ(proxy_.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy_.requests()[0].target, "homeserver.invalid:443");
  EXPECT_EQ(upperProxy_.requests().size(), 0u);
}

// With only these variables set the login goes direct and fails, as the host does not resolve; had
// either been honoured, it would have succeeded through the proxy.
TEST_F(Proxy, AllProxyIgnored) {
  Set("ALL_PROXY", proxy_.url());
  Set("all_proxy", proxy_.url());
  EXPECT_THAT(LoginFailure("http://homeserver.invalid"), StartsWith("request error: "));
  EXPECT_EQ(proxy_.requests().size(), 0u);
}

}  // namespace
