// The request procedure that every call goes through, with calls of the tests' own and the bot's
// login and send.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "matrix-client/login.hpp"
#include "matrix-client/request.hpp"
#include "matrix-client/send.hpp"
#include "tests/support/test-client.hpp"
#include "tests/support/test-server.hpp"

namespace {

using namespace matrixclient;
using testing::StartsWith;
using testsupport::Answer;
using testsupport::BotLogin;
using testsupport::kLoginOk;
using testsupport::kLoginPath;
using testsupport::LoginFailure;
using testsupport::Received;
using testsupport::Reply;
using testsupport::SomeContent;
using testsupport::TestServer;

// The record that the tests' own call is read into; it keeps the body so that a test can see what
// the reader was given.
struct Echo {
  std::string text;
};

// A reader of the test's own: a body "bad" fails, every other body is taken whole.
platform::Result<Echo> ReadEcho(std::string_view body) {
  // Gives a failure with a known text, which must turn up behind the prefix that UnmarshalFailure
  // adds.
  if (body == "bad") return platform::Fail("not an echo");
  return Echo{std::string(body)};
}

// Every client made here carries the token "tok" without a login, so its requests are expected to
// have an Authorization header.
std::optional<Client> MakeClient(const TestServer& server) { return testsupport::MakeClient(server.url(), "tok"); }

// Checks a request as the server received it. The segment "joined rooms" holds a space, which must
// arrive as %20, and a body of nullopt must bring neither a Content-Type nor any bytes.
TEST(Request, CallWithoutBodyGoesWithoutContentType) {
  TestServer server([](const Received&) { return Answer("200 OK", "as sent"); });
  auto client = MakeClient(server);
  ASSERT_TRUE(client);
  auto answer = Perform(*client, {.method = "GET", .segments = {"joined rooms"}, .body = std::nullopt});
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, "as sent");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/_matrix/client/r0/joined%20rooms");
  EXPECT_EQ(requests[0].Header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].body, "");
}

// Runs the overload of Perform that takes a reader. A 2xx body goes to ReadEcho, even an empty
// one. With the 404 the same body "bad" must give the refusal text instead of "not an echo", which
// shows that the reader was not asked.
TEST(Request, ReaderTakesTheBodyOfA2xxAnswerOnly) {
  using platform::Kind;
  struct Case {
    int status;
    std::string body;
    std::string want;  // the echo, or the failure
    // Compared only when the call fails; the rows that succeed just fill it in.
    Kind kind;
    std::string errcode;
  };
  const Case cases[] = {
      {200, "fine", "fine", Kind::Other, ""},
      {204, "", "", Kind::Other, ""},
      {200, "bad", "failed to unmarshal response body: not an echo", Kind::NotDecoded, ""},
      {404, "bad", "failed to POST /_matrix/client/r0/echo: 404 Not Found", Kind::Refused, ""},
      {403, R"({"errcode":"M_FORBIDDEN","error":"no"})",
       "failed to POST /_matrix/client/r0/echo: M_FORBIDDEN (HTTP 403): no", Kind::Refused, "M_FORBIDDEN"},
  };
  for (const Case& c : cases) {
    // A new server for each row, so the count of requests below starts from nothing. The status is
    // sent without a reason phrase, so the "Not Found" wanted for the 404 has to be supplied on
    // the client's side.
    TestServer server([&](const Received&) { return Answer(std::to_string(c.status), c.body); });
    auto client = MakeClient(server);
    ASSERT_TRUE(client);
    // The record type is deduced from the return type of ReadEcho.
    const auto echo = Perform(*client, {.method = "POST", .segments = {"echo"}, .body = "{}"}, ReadEcho);
    // One string serves both outcomes: the echoed text of a success or the failure text of an
    // error.
    EXPECT_EQ(echo ? echo->text : echo.error().text, c.want) << c.status << " " << c.body;
    if (!echo) {
      EXPECT_EQ(echo.error().kind, c.kind) << c.want;
      EXPECT_EQ(echo.error().status, c.status) << c.want;
      EXPECT_EQ(echo.error().errcode, c.errcode) << c.want;
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(server.requests()[0].body, "{}");
  }
}

// Before the status line nothing was answered: status 0; the body's failure keeps the status.
TEST(Request, TransportFailuresKeepTheirKind) {
  using platform::Kind;
  // The head promises 100 bytes, but a single one follows before the connection closes. The client
  // thus knows the status, 403, and still has no complete answer.
  const std::string head = "HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\n{";
  // The second row must stay an Exchange failure although its status is 403: a refusal is made
  // only from an answer that was read to its end.
  const std::tuple<Reply, std::string, Kind, int> cases[] = {
      {Reply{"", Reply::Then::Close}, "request error: connection closed before an answer", Kind::Exchange, 0},
      {Reply{head, Reply::Then::Close}, "failed to read response body: reading the body: ", Kind::Exchange, 403},
  };
  for (const auto& [reply, text, kind, status] : cases) {
    TestServer server([&](const Received&) { return reply; });
    auto client = MakeClient(server);
    ASSERT_TRUE(client);
    const auto failed = Perform(*client, {.method = "GET", .segments = {"x"}, .body = std::nullopt});
    ASSERT_FALSE(failed);
    // Only the start is compared, since the wanted text of the second row stops before the cause.
    EXPECT_TRUE(failed.error().text.starts_with(text)) << failed.error().text;
    EXPECT_EQ(failed.error().kind, kind) << text;
    EXPECT_EQ(failed.error().status, status) << text;
    EXPECT_EQ(failed.error().errcode, "") << text;
  }
}

// The base URL brings a path, a query and a fragment of its own. On the wire the slash after
// "chat" must not be doubled, the parameters come sorted by key, so a precedes b, the %20 is
// written as a plus, and the fragment is gone.
TEST(Request, BasePathAndQueryOnTheWire) {
  TestServer server([](const Received&) { return Answer("200 OK", kLoginOk); });
  ASSERT_EQ(LoginFailure(server.url() + "/chat/?b=2&a=x%20y#frag"), "succeeded");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/chat/_matrix/client/r0/login?a=x+y&b=2");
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

// Each case is one fixed reply to a login, and the test compares the failure text that the login
// ends with.
class LoginRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(LoginRefused, OneRequestAndTheExactText) {
  const RefusalCase& c = GetParam();
  TestServer server([&](const Received&) { return c.reply; });
  const std::string failure = LoginFailure(server.url());
  // The three dots mark a text whose end is left open; they are cut off before comparing, so
  // "request error: ..." asks for a text starting with "request error: ".
  if (c.failure.ends_with("...")) {
    EXPECT_THAT(failure, StartsWith(c.failure.substr(0, c.failure.size() - 3)));
  } else {
    EXPECT_EQ(failure, c.failure);
  }
  EXPECT_EQ(server.requests().size(), 1u);  // never retried
}

// The wanted texts fall into groups. A complete refusal names the method and path, followed by the
// Matrix error or, without a usable errcode, by the status text. A 200 with an unfit body fails in
// unmarshalling. A body cut short fails in reading whatever the status is, and no answer at all is
// a request error. The function at the end turns the name of each case into its test name, so the
// names must be unique and made of letters, digits or underscores.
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

// The server takes the request and then stays silent. The one recorded request shows that the 300
// ms ran out while waiting for the answer, not while connecting.
TEST(Request, LimitRunsOutBeforeTheAnswer) {
  TestServer server([](const Received&) { return Reply{"", Reply::Then::Stall}; });
  EXPECT_THAT(LoginFailure(server.url(), std::chrono::milliseconds(300)), StartsWith("request error: "));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Here the head and the start of the body arrive before the silence. The limit therefore has to
// cover the reading of the body too, and the text changes to the one for a failure after the head.
TEST(Request, LimitRunsOutWhileTheBodyIsRead) {
  TestServer server([](const Received&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access_", Reply::Then::Stall};
  });
  EXPECT_THAT(LoginFailure(server.url(), std::chrono::milliseconds(300)), StartsWith("failed to read response body: "));
}

// A 307 keeps the method and body, so the second request must be the same POST with the same JSON.
// The failure takes its status from the last answer, 503, but still names the path the call was
// made for, not /elsewhere.
TEST(Request, StatusTextIsTheLastAnswers) {
  TestServer server([](const Received& request) {
    if (request.target == kLoginPath) return Answer("307 Temporary Redirect", "", "Location: /elsewhere\r\n");
    return Answer("503", "");
  });
  EXPECT_EQ(LoginFailure(server.url()), "failed to POST /_matrix/client/r0/login: 503 Service Unavailable");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].method, "POST");
  EXPECT_EQ(server.requests()[1].body, LoginRequestJson(BotLogin()));
}

// The login is answered properly, which leaves a connection to be reused; the request after it
// gets no answer on it. Sending again could post the message twice if the server had already taken
// it, so the failure must reach the caller.
TEST(Request, SendNotRetriedWhenTheReusedConnectionDies) {
  const std::pair<Reply::Then, std::string> ends[] = {
      {Reply::Then::Close, "request error: connection closed before an answer"},
      {Reply::Then::Reset, "request error: reading the answer: Connection reset by peer"}};
  for (const auto& [end, failure] : ends) {
    TestServer server([end](const Received& request) {
      // The login is the only POST of this test, so the method is enough to tell it from the send.
      if (request.method == "POST") return Answer("200 OK", kLoginOk);
      return Reply{"", end};
    });
    auto client = testsupport::MakeClient(server.url());
    ASSERT_TRUE(client);
    ASSERT_TRUE(Login(*client, BotLogin()));
    auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text, failure);
    // One login and one send; a third request would be a retry.
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

// None of these gets as far as an answer. In "localhost:8008" the part before the colon reads as a
// scheme, which is why the text complains about the scheme "localhost" and not about a missing
// host.
TEST(Request, RequestErrorsBeforeAnyAnswer) {
  EXPECT_EQ(LoginFailure("localhost:8008"), R"(request error: unsupported protocol scheme "localhost")");
  EXPECT_EQ(LoginFailure("ftp://127.0.0.1/"), R"(request error: unsupported protocol scheme "ftp")");
  EXPECT_EQ(LoginFailure(""), "request error: no Host in request URL");
  EXPECT_EQ(LoginFailure("https:///chat"), "request error: no Host in request URL");
  int port;
  {
    // The server lives only inside this block. Its port was free to listen on a moment ago and has
    // no listener once the block ends, so connecting to it is expected to fail.
    TestServer gone([](const Received&) { return Reply{}; });
    port = gone.port();
  }
  EXPECT_THAT(LoginFailure("http://127.0.0.1:" + std::to_string(port)),
              StartsWith("request error: connect to 127.0.0.1:"));
}

}  // namespace
