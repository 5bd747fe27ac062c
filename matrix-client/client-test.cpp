// The client as a whole: what it holds, and a login and a send over one connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "matrix-client/client.hpp"
#include "matrix-client/login.hpp"
#include "tests/support/test-client.hpp"
#include "tests/support/test-server.hpp"

namespace {

using namespace matrixclient;
using testing::MatchesRegex;
using testsupport::Answer;
using testsupport::Received;
using testsupport::TestServer;
using namespace testsupport;

// The host is given bare, so the parse fills in "https"; the counter stands at 0 until a send
// advances it.
TEST(NewClient, HoldsWhatItWasGiven) {
  auto client = NewClient("example.org", "@bot:example.org", "tok");
  ASSERT_TRUE(client) << client.error().text;
  EXPECT_EQ(client->HomeserverUrl.scheme, "https");
  EXPECT_EQ(client->HomeserverUrl.host, "example.org");
  EXPECT_EQ(client->UserId, "@bot:example.org");
  EXPECT_EQ(client->AccessToken, "tok");
  EXPECT_EQ(client->DeviceId, "");
  // The macro is a string literal, so the preprocessor joins it to the product part at compile
  // time.
  EXPECT_EQ(client->UserAgent, "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(client->TxnCounter, 0);

  // A space cannot stand in a host name, so the parse fails and NewClient hands its error text on
  // unchanged, with the URL quoted as given.
  EXPECT_EQ(NewClient("http://a b/", "", "").error().text,
            R"(parse "http://a b/": invalid character " " in host name)");
}

// The server tells the login from the send by method alone: POST gets the credentials, anything
// else an event ID.
TEST(Client, LoginThenSendOverOneConnection) {
  TestServer server([](const Received& request) {
    if (request.method == "POST")
      return Answer("200 OK", R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV",)"
                              R"("well_known":{"m.homeserver":{"base_url":"https://elsewhere/"}}})");
    return Answer("200 OK", R"({"event_id":"$ev"})");
  });
  auto client = MakeClient(server.url());
  ASSERT_TRUE(client);
  ASSERT_TRUE(Login(*client, BotLogin()));
  EXPECT_EQ(client->DeviceId, "DEV");
  EXPECT_EQ(client->AccessToken, "tok");
  EXPECT_EQ(client->UserId, "@bot:hs");
  EXPECT_EQ(client->HomeserverUrl.host, "127.0.0.1");  // well_known is not taken without the flag

  auto sent = SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent());
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(sent->EventId, "$ev");

  const auto requests = server.requests();
  // Asserted rather than expected, because the two references below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  // Two requests over one connection show that the send reused the session that the login left
  // open.
  EXPECT_EQ(server.connections(), 1);

  const Received& login = requests[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.target, kLoginPath);
  EXPECT_EQ(login.Header("Content-Type"), "application/json");
  EXPECT_EQ(login.Header("User-Agent"), "quorvel-bot/" QUORVEL_VERSION);
  // The client was made without a token, so the login has none to send; the send below carries the
  // one the login stored.
  EXPECT_EQ(login.Header("Authorization"), std::nullopt);
  EXPECT_EQ(login.Header("Expect"), std::nullopt);
  EXPECT_EQ(login.body, LoginRequestJson(BotLogin()));

  const Received& send = requests[1];
  EXPECT_EQ(send.method, "PUT");
  // The "!" of the room ID is percent-encoded and the ":" is not. The final 1 is the transaction
  // counter after its first advance from 0.
  EXPECT_THAT(send.target, MatchesRegex("/_matrix/client/r0/rooms/%21room:hs/send/m.room.message/quorvel_[0-9]+_1"));
  EXPECT_EQ(send.Header("Content-Type"), "application/json");
  EXPECT_EQ(send.Header("User-Agent"), "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(send.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(send.body, SomeContent());
}

}  // namespace
