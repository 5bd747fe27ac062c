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
using testsupport::Reply;
using testsupport::TestPki;
using testsupport::TestServer;

Request Post(const std::string& url) { return testsupport::TestRequest("POST", url); }

using ThroughAProxy = testsupport::CleanEnvironment;

TEST_F(ThroughAProxy, HttpGoesToTheProxyInAbsoluteForm) {
  TestServer proxy([](const Received&) { return Answer("200 OK", "{\"via\":\"proxy\"}"); });
  Set("HTTP_PROXY", "http://bot:pw@127.0.0.1:" + std::to_string(proxy.port()));
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Post("http://matrix.example.test:8008/_matrix/client/r0/login"));
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->body, "{\"via\":\"proxy\"}");
  const auto request = proxy.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "http://matrix.example.test:8008/_matrix/client/r0/login");
  EXPECT_EQ(request.Header("Host"), "matrix.example.test:8008");
  EXPECT_EQ(request.Header("Proxy-Authorization"), "Basic Ym90OnB3");
  EXPECT_EQ(request.Header("Authorization"), "Bearer t");
}

TEST_F(ThroughAProxy, HttpsGoesThroughATunnel) {
  Set("SSL_CERT_FILE", TestPki().caFile);
  auto context = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  TestServer homeserver([](const Received&) { return Answer("200 OK", "{}"); }, context.get());
  TestServer proxy([&](const Received&) {
    Reply reply{"HTTP/1.1 200 Connection established\r\n\r\n"};
    reply.tunnelTo = homeserver.port();
    return reply;
  });
  Set("https_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
  Session session = *Session::Create(std::chrono::seconds(10));
  const std::string url = "https://example.test:" + std::to_string(homeserver.port());
  ASSERT_TRUE(session.Perform(Post(url + "/login")).has_value());
  const auto second = session.Perform(Post(url + "/send"));
  ASSERT_TRUE(second.has_value()) << second.error().text;

  const auto tunnels = proxy.requests();
  ASSERT_EQ(tunnels.size(), 1u) << "both requests through one tunnel";
  EXPECT_EQ(tunnels[0].method, "CONNECT");
  EXPECT_EQ(tunnels[0].target, "example.test:" + std::to_string(homeserver.port()));
  EXPECT_EQ(tunnels[0].Header("Host"), tunnels[0].target);
  EXPECT_EQ(tunnels[0].Header("Authorization"), std::nullopt) << "the token stays inside the tunnel";
  const auto requests = homeserver.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/login");
  EXPECT_EQ(requests[0].Header("Host"), "example.test:" + std::to_string(homeserver.port()));
}

TEST_F(ThroughAProxy, TheProxysAnswerIsReadAsAnyOther) {
  Set("SSL_CERT_FILE", TestPki().caFile);
  auto context = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  TestServer homeserver([](const Received&) { return Answer("200 OK", "{}"); }, context.get());
  const std::string big = "X-Padding: " + std::string(90 * 1024, 'p') + "\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"no reason phrase", "HTTP/1.1 200\r\n\r\n"},
      {"interim answers first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"},
      {"a head of 90 KiB", "HTTP/1.1 200 Connection established\r\n" + big + "\r\n"},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    TestServer proxy([&](const Received&) {
      Reply reply{answer};
      reply.tunnelTo = homeserver.port();
      return reply;
    });
    Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
    Session session = *Session::Create(std::chrono::seconds(10));
    const auto response = session.Perform(Post("https://example.test:" + std::to_string(homeserver.port()) + "/login"));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->body, "{}");
  }
  TestServer proxy([&](const Received&) { return Reply{"HTTP/1.1 200 OK\r\n" + big + big + "\r\n"}; });
  Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Post("https://example.test/login"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text, "proxy tunnel to example.test:443: status line and headers exceed 102400 bytes");
}

TEST_F(ThroughAProxy, ARefusedTunnelIsNoAnswer) {
  TestServer proxy([](const Received&) { return Answer("407 Proxy Authentication Required", ""); });
  Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Post("https://example.test/login"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::Proxy);
  EXPECT_EQ(response.error().status, 0);
  EXPECT_EQ(response.error().text, "proxy tunnel to example.test:443: 407 Proxy Authentication Required");
}

TEST_F(ThroughAProxy, TheTunnelIsPartOfConnecting) {
  TestServer proxy([](const Received&) { return Reply{"", Reply::Then::Stall}; });
  Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  Session session =
      *Session::Create(Limits{std::chrono::seconds(10), std::chrono::milliseconds(200), std::chrono::seconds(10)});
  const auto response = session.Perform(Post("https://example.test/login"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::TimedOut);
  EXPECT_EQ(response.error().status, 0);
  EXPECT_EQ(response.error().text, "proxy tunnel to example.test:443: reading the answer: timed out after 200 ms");
}

TEST_F(ThroughAProxy, LoopbackIsNeverProxied) {
  TestServer proxy([](const Received&) { return Answer("200 OK", "{\"via\":\"proxy\"}"); });
  TestServer homeserver([](const Received&) { return Answer("200 OK", "{}"); });
  Set("HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  Session session = *Session::Create(std::chrono::seconds(10));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const auto response = session.Perform(Post(homeserver.url("/login", host)));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->body, "{}");
  }
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace platform::http
