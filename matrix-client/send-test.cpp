#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <regex>

#include "matrix-client/client.hpp"
#include "matrix-client/login.hpp"
#include "matrix-client/send.hpp"
#include "tests/support/test-client.hpp"
#include "tests/support/test-server.hpp"

namespace {

using namespace matrixclient;
using testing::MatchesRegex;
using testing::StartsWith;
using testsupport::Answer;
using testsupport::Received;
using testsupport::TestServer;
using namespace testsupport;

TEST(SendAnswerReading, EventIdOptionalButTyped) {
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":"$ev"})").value().EventId, "$ev");
  EXPECT_EQ(ReadSendAnswer(R"({})").value().EventId, "");
  EXPECT_EQ(ReadSendAnswer("null").value().EventId, "");
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":1})").error().text,
            R"(cannot unmarshal number into "event_id" of type string)");
  EXPECT_EQ(ReadSendAnswer("[]").error().text, "cannot unmarshal array into send answer of type object");
  EXPECT_FALSE(ReadSendAnswer("ok"));
  // Keys are compared byte for byte.
  EXPECT_EQ(ReadSendAnswer(R"({"Event_Id":1,"EVENT_ID":"$x"})").value().EventId, "");
  EXPECT_EQ(ReadSendAnswer(R"({"EVENT_ID":"$x","event_id":"$ev"})").value().EventId, "$ev");
  // A repeated key: the later string wins, a later null leaves the earlier value.
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":"$a","event_id":"$b"})").value().EventId, "$b");
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":"$a","event_id":null})").value().EventId, "$a");
}

TEST(TransactionId, WordTimeAndCounterAfterIncrement) {
  auto client = NewClient("https://example.org", "", "");
  ASSERT_TRUE(client) << client.error().text;
  const std::regex form("quorvel_[1-9][0-9]{18}_([0-9]+)");
  std::smatch match;
  const std::string first = NewTransactionId(*client);
  ASSERT_TRUE(std::regex_match(first, match, form)) << first;
  EXPECT_EQ(match[1], "1");
  const std::string second = NewTransactionId(*client);
  ASSERT_TRUE(std::regex_match(second, match, form)) << second;
  EXPECT_EQ(match[1], "2");

  // The counter is a signed 32-bit integer: it wraps, it does not overflow.
  client->TxnCounter = std::numeric_limits<std::int32_t>::max();
  EXPECT_THAT(NewTransactionId(*client), testing::EndsWith("_-2147483648"));
}

TEST(Send, SendWithoutTokenGoesWithoutAuthorization) {
  TestServer server([](const Received& request) {
    if (request.method == "POST") return Answer("200 OK", R"({"user_id":"@bot:hs"})");
    return Answer("401 Unauthorized", R"({"errcode":"M_MISSING_TOKEN","error":"Missing access token"})");
  });
  auto client = MakeClient(server.url());
  ASSERT_TRUE(client);
  ASSERT_TRUE(Login(*client, BotLogin()));
  auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().text,
              MatchesRegex("failed to PUT /_matrix/client/r0/rooms/!room:hs/send/m.room.message/quorvel_[0-9]+_1: "
                           "M_MISSING_TOKEN \\(HTTP 401\\): Missing access token"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].Header("Authorization"), std::nullopt);
}

TEST(Send, SendAnswerNotJson) {
  TestServer server([](const Received&) { return Answer("200 OK", "sent"); });
  auto client = MakeClient(server.url(), "tok");
  ASSERT_TRUE(client);
  auto sent = SendMessageEvent(*client, "#alias:hs", "m.room.message", SomeContent());
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().text, StartsWith("failed to unmarshal response body: "));
  EXPECT_THAT(server.requests()[0].target, StartsWith("/_matrix/client/r0/rooms/%23alias:hs/send/"));
}

// A field value holds no control character but the tab, so such a token fails the send before
// anything of it is written; a tab or a character beyond ASCII goes out as it is.
TEST(Send, TokenInTheAuthorizationHeader) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {R"(t\rk)", std::nullopt},     {R"(t\nk)", std::nullopt},
      {R"(t\u0000k)", std::nullopt}, {R"(t\u0001k)", std::nullopt},
      {R"(t\u001fk)", std::nullopt}, {"t\x7Fk", std::nullopt},
      {R"(t\tk)", "Bearer t\tk"},    {R"(t\u00e9k)", "Bearer t\xC3\xA9k"},
  };
  for (const auto& [token, header] : cases) {
    SCOPED_TRACE(token);
    TestServer server([token](const Received& request) {
      if (request.method == "POST") return Answer("200 OK", R"({"access_token":")" + std::string(token) + R"("})");
      return Answer("200 OK", "{}");
    });
    auto client = MakeClient(server.url());
    ASSERT_TRUE(client);
    ASSERT_TRUE(Login(*client, BotLogin()));
    const auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
    if (!header) {
      EXPECT_EQ(sent ? "sent" : sent.error().text, R"(request error: invalid value of the header "Authorization")");
      EXPECT_EQ(server.requests().size(), 1u);
      continue;
    }
    ASSERT_TRUE(sent);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].Header("Authorization"), *header);
  }
}

}  // namespace
