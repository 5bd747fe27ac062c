// Every time limit ends the request on time, also while the peer sends without pause: the
// elapsed time is measured from outside, and a watchdog ends the program should a limit not hold.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/http/http.hpp"
#include "tests/support/test-env.hpp"
#include "tests/support/test-pki.hpp"
#include "tests/support/test-server.hpp"
#include "tests/support/watchdog.hpp"

namespace platform::http {
namespace {

using testsupport::Endless;
using testsupport::Received;
using testsupport::Reply;
using testsupport::TestPki;
using testsupport::TestServer;
using namespace std::chrono_literals;

constexpr auto kLimit = 300ms;
// Far above the limit, far below a run without it.
constexpr auto kMargin = 3s;

Request Post(const std::string& url) {
  return Request{"POST", url, {{"Content-Type", "application/json"}}, "{}", true};
}

class Floods : public testsupport::CleanEnvironment {
 protected:
  // The request's failure, having checked that it came in time.
  static Error TimedFailure(const Limits& limits, const std::string& url) {
    testsupport::Watchdog watchdog(60s, "a request under a flood");
    Session session = *Session::Create(limits);
    const auto start = std::chrono::steady_clock::now();
    auto response = session.Perform(Post(url));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, kLimit + kMargin);
    EXPECT_FALSE(response.has_value());
    return response ? Error{} : response.error();
  }
};

TEST_F(Floods, TheTotalLimitHoldsWhateverTheServerSends) {
  Set("SSL_CERT_FILE", TestPki().caFile);
  auto context = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  Reply tickets;
  tickets.tickets = true;
  const std::string noAnswer = "reading the answer: timed out after 300 ms";
  const std::string inBody = "reading the body: timed out after 300 ms";
  // The status: the answer's when its head had come.
  const std::tuple<std::string, Reply, bool, int, std::string> cases[] = {
      {"100 Continue without end", Endless("", "HTTP/1.1 100 Continue\r\n\r\n"), false, 0, noAnswer},
      {"102 Processing without end", Endless("", "HTTP/1.1 102 Processing\r\n\r\n"), false, 0, noAnswer},
      {"1-byte chunks with 100 KB extensions", Endless(chunked, "1;" + std::string(100000, 'e') + "\r\nx\r\n"), false,
       200, inBody},
      {"100 Continue without end over TLS", Endless("", "HTTP/1.1 100 Continue\r\n\r\n"), true, 0, noAnswer},
      {"session tickets without end", tickets, true, 0, noAnswer},
  };
  for (const auto& [name, reply, tls, status, text] : cases) {
    SCOPED_TRACE(name);
    TestServer server([&](const Received&) { return reply; }, tls ? context.get() : nullptr);
    const Error failure = TimedFailure(Limits{kLimit}, server.url("/login", "localhost"));
    EXPECT_EQ(failure.kind, Kind::TimedOut);
    EXPECT_EQ(failure.status, status);
    EXPECT_EQ(failure.text, text);
  }
}

TEST_F(Floods, TheConnectLimitHoldsWhileAProxyFloodsTheTunnel) {
  TestServer proxy([](const Received&) { return Endless("", "HTTP/1.1 100 Continue\r\n\r\n"); });
  Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  const Error failure = TimedFailure(Limits{10s, kLimit, 10s}, "https://example.test/login");
  EXPECT_EQ(failure.kind, Kind::TimedOut);
  EXPECT_EQ(failure.text, "proxy tunnel to example.test:443: reading the answer: timed out after 300 ms");
}

TEST_F(Floods, ARequestsOwnLimitHoldsUnderAFlood) {
  // The logout's shorter limit, given to one request of a session with a longer one.
  TestServer server([](const Received&) { return Endless("", "HTTP/1.1 100 Continue\r\n\r\n"); });
  testsupport::Watchdog watchdog(60s, "a request under a flood");
  Session session = *Session::Create(10s);
  const auto start = std::chrono::steady_clock::now();
  const auto response = session.Perform(Post(server.url("/logout")), kLimit);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit + kMargin);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text, "reading the answer: timed out after 300 ms");
}

}  // namespace
}  // namespace platform::http
