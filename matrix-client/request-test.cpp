// The request procedure that every call goes through, with calls of the tests' own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "matrix-client/request.hpp"
#include "tests/support/test-server.hpp"

namespace {

using namespace matrixclient;
using testsupport::Answer;
using testsupport::Received;
using testsupport::Reply;
using testsupport::TestServer;

struct Echo {
  std::string text;
};

// A reader of the test's own: a body "bad" fails, every other body is taken whole.
platform::Result<Echo> ReadEcho(std::string_view body) {
  if (body == "bad") return platform::Fail("not an echo");
  return Echo{std::string(body)};
}

// Nothing (and a failure recorded) when the client cannot be made: the caller stops there.
std::optional<Client> MakeClient(const TestServer& server) {
  auto client = NewClient(server.url(), "", "tok", std::chrono::seconds(10));
  if (!client) {
    ADD_FAILURE() << client.error().text;
    return std::nullopt;
  }
  return std::move(*client);
}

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

TEST(Request, ReaderTakesTheBodyOfA2xxAnswerOnly) {
  using platform::Kind;
  struct Case {
    int status;
    std::string body;
    std::string want;  // the echo, or the failure
    Kind kind;
    std::string errcode;
  };
  const Case cases[] = {
      {200, "fine", "fine", Kind::Other, ""},
      {204, "", "", Kind::Other, ""},
      {200, "bad", "failed to unmarshal response body: not an echo", Kind::NotDecoded, ""},
      {404, "bad", "failed to POST /_matrix/client/r0/echo: 404 Not Found", Kind::Refused, ""},
      {403, R"({"errcode":"M_FORBIDDEN","error":"no"})", "failed to POST /_matrix/client/r0/echo: M_FORBIDDEN (HTTP 403): no",
       Kind::Refused, "M_FORBIDDEN"},
  };
  for (const Case& c : cases) {
    TestServer server([&](const Received&) { return Answer(std::to_string(c.status), c.body); });
    auto client = MakeClient(server);
    ASSERT_TRUE(client);
    const auto echo = Perform(*client, {.method = "POST", .segments = {"echo"}, .body = "{}"}, ReadEcho);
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
  const std::string head = "HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\n{";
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
    EXPECT_TRUE(failed.error().text.starts_with(text)) << failed.error().text;
    EXPECT_EQ(failed.error().kind, kind) << text;
    EXPECT_EQ(failed.error().status, status) << text;
    EXPECT_EQ(failed.error().errcode, "") << text;
  }
}

}  // namespace
