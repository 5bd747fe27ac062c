/*
 * Runs Session::Perform against local test servers whose handlers answer with chosen redirects,
 * and checks both ends: what the caller gets back and which requests the servers recorded. The
 * record tells a followed redirect from one that was refused or handed back, since following adds
 * another request to it. Sessions and servers are created inside a test, so no connection or
 * record passes from one test to the next.
 */
#include <gtest/gtest.h>

#include "platform/http/http.hpp"
#include "tests/support/test-env.hpp"
#include "tests/support/test-pki.hpp"
#include "tests/support/test-request.hpp"
#include "tests/support/test-server.hpp"

namespace platform::http {
namespace {

using testsupport::Answer;
using testsupport::Received;
using testsupport::TestServer;

// The tests count on this request carrying a body and the Authorization value "Bearer t".
Request Put(const std::string& url) { return testsupport::TestRequest("PUT", url); }

// The location goes into the header unchanged, so a caller can pass a relative reference as well
// as a full URL; the header text has to bring its own line end.
testsupport::Reply RedirectTo(int status, const std::string& location) {
  return Answer(std::to_string(status) + " Moved", "", "Location: " + location + "\r\n");
}

using Redirects = testsupport::CleanEnvironment;

TEST_F(Redirects, A308RepeatsTheRequestOnTheSameConnection) {
  TestServer server([](const Received& request) {
    // Resolved against /old/send, whose directory is /old/, the ".." climbs to the root, which
    // gives /new/send?x=1.
    return request.target == "/old/send" ? RedirectTo(308, "../new/send?x=1")
                                         : Answer("200 OK", "{\"event_id\":\"$e\"}");
  });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/old/send")));
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->body, "{\"event_id\":\"$e\"}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/new/send?x=1");
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer t");
  // Equal connection values show that the redirect's answer left the connection fit for the next
  // request.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST_F(Redirects, A301A302OrA303ContinuesWithGetWithoutTheBody) {
  for (const int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    TestServer server([&](const Received& request) {
      return request.target == "/send" ? RedirectTo(status, "/result") : Answer("200 OK", "{}");
    });
    Session session = *Session::Create(std::chrono::seconds(10));
    ASSERT_TRUE(session.Perform(Put(server.url("/send"))).has_value());
    // at() throws when the redirect was not followed, where an index would read past the end.
    const auto second = server.requests().at(1);
    EXPECT_EQ(second.method, "GET");
    EXPECT_EQ(second.target, "/result");
    EXPECT_EQ(second.body, "");
    // The header must be absent altogether; a length of 0 would fail here too.
    EXPECT_EQ(second.Header("Content-Length"), std::nullopt);
    EXPECT_EQ(second.Header("Authorization"), "Bearer t");
  }
}

TEST_F(Redirects, TenAreFollowedAndTheEleventhFails) {
  // The target redirects to itself, so only the limit ends the chain: the first request plus 10
  // followed ones make the 11 recorded below, and the eleventh answer is the one refused.
  TestServer server([](const Received&) { return RedirectTo(308, "/again"); });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/send")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::Redirect);
  // The 308 that arrived is not reported as the failure's status.
  EXPECT_EQ(response.error().status, 0);
  EXPECT_EQ(response.error().text, "stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST_F(Redirects, NoneLeadsTheRequestElsewhere) {
  TestServer elsewhere([](const Received&) { return Answer("200 OK", "{}"); });
  const std::string port = std::to_string(elsewhere.port());
  // Captured by reference because the cases need the server's port, known only once it exists; the
  // loop sets it before each request.
  std::string location;
  TestServer server([&](const Received&) { return RedirectTo(307, location); });
  const std::string same = std::to_string(server.port());
  const std::string refused = " not followed: it leads to another host or port";
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:" + port + "/x?token=t", "redirect to http://127.0.0.1:" + port + "/x" + refused},
      {"http://bot:pw@127.0.0.1:" + port + "/x", "redirect to http://127.0.0.1:" + port + "/x" + refused},
      {"http://localhost:" + same + "/x", "redirect to http://localhost:" + same + "/x" + refused},
      // (resolved against the request's URL, the address is written out in full)
      {"http://[::1]:" + same + "/x",
       "redirect to http://[0000:0000:0000:0000:0000:0000:0000:0001]:" + same + "/x" + refused},
      {"https://127.0.0.1:" + same + "/x", "redirect to https://127.0.0.1:" + same + "/x" + refused},
  };
  for (const auto& [to, text] : cases) {
    SCOPED_TRACE(to);
    location = to;
    Session session = *Session::Create(std::chrono::seconds(10));
    const auto response = session.Perform(Put(server.url("/send")));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::Redirect);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_EQ(response.error().text, text);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // One server serves the whole loop, so its record adds up over the cases.
  EXPECT_EQ(server.requests().size(), std::size(cases)) << "one request each, never followed";
}

TEST_F(Redirects, HttpsIsNeverLeftForHttp) {
  // Perform reads this variable at every call, so it has to be set before the first request.
  Set("SSL_CERT_FILE", testsupport::TestPki().caFile);
  auto context = testsupport::ServerTls(testsupport::TestPki().serverCert, testsupport::TestPki().serverKey);
  std::string location;
  TestServer secure([&](const Received&) { return RedirectTo(308, location); }, context.get());
  TestServer plain([](const Received&) { return Answer("200 OK", "{}"); });
  // The first target keeps the secure server's own port and differs in scheme alone; the second
  // differs in port as well, yet the message must still name the step down from https.
  for (const TestServer* to : {&secure, &plain}) {
    location = "http://localhost:" + std::to_string(to->port()) + "/x";
    Session session = *Session::Create(std::chrono::seconds(10));
    const auto response = session.Perform(Put(secure.url("/send", "localhost")));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text, "redirect to " + location + " not followed: it leaves https for plain http");
  }
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(Redirects, OtherAnswersOf3xxAreTheAnswer) {
  for (const std::string status : {"300 Multiple Choices", "304 Not Modified", "305 Use Proxy", "306 Switch Proxy"}) {
    SCOPED_TRACE(status);
    // A Location is sent on purpose: with these codes it must not cause a second request.
    TestServer server([&](const Received&) { return Answer(status, "", "Location: /elsewhere\r\n"); });
    Session session = *Session::Create(std::chrono::seconds(10));
    const auto response = session.Perform(Put(server.url("/send")));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    // stoi stops at the space, so "304 Not Modified" gives 304.
    EXPECT_EQ(response->status, std::stoi(status));
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(Redirects, ARedirectWithoutLocationIsTheAnswer) {
  TestServer server([](const Received&) { return Answer("302 Found", "moved"); });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/send")));
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->statusText, "302 Found");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Redirects, ALocationWithAnotherSchemeFails) {
  // The location also lacks the server's port, but the scheme is what the failure must name.
  TestServer server([](const Received&) { return RedirectTo(301, "ftp://127.0.0.1/x"); });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/send")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text, "unsupported protocol scheme \"ftp\"");
}

}  // namespace
}  // namespace platform::http
