// Name resolution is part of connecting: its wait ends with the connect limit or the request's.
// This program stands in for the system resolver (its getaddrinfo comes before the C
// library's): "stall.test" is answered only when the test lets it, every other name as usual;
// it counts the lookups.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/http/http.hpp"
#include "tests/support/test-env.hpp"
#include "tests/support/test-request.hpp"
#include "tests/support/test-server.hpp"

namespace {

std::mutex mutex;
std::condition_variable released;
bool stalling = false;
std::atomic<int> lookups = 0;

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  ++lookups;
  if (node != nullptr && std::string_view(node) == "stall.test") {
    std::unique_lock lock(mutex);
    released.wait(lock, [] { return !stalling; });
    return EAI_NONAME;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, res);
}

namespace platform::http {
namespace {

using namespace std::chrono_literals;

class Resolution : public testsupport::CleanEnvironment {
 protected:
  void SetUp() override {
    CleanEnvironment::SetUp();
    Stall();
  }
  static void Stall() {
    std::lock_guard lock(mutex);
    stalling = true;
  }
  // Lets a stalled lookup end, so that the session's resolver thread can be joined.
  static void Release() {
    {
      std::lock_guard lock(mutex);
      stalling = false;
    }
    released.notify_all();
  }
  void TearDown() override {
    Release();
    CleanEnvironment::TearDown();
  }
};

Request Post(const std::string& url) { return testsupport::TestRequest("POST", url); }

TEST_F(Resolution, AStalledLookupEndsWithTheLimits) {
  const std::pair<Limits, std::string> cases[] = {
      {Limits{10s, 200ms, 10s}, "lookup stall.test: timed out after 200 ms"},
      {Limits{300ms, 10s, 10s}, "lookup stall.test: timed out after 300 ms"},
  };
  for (const auto& [limits, text] : cases) {
    SCOPED_TRACE(text);
    Stall();
    Session session = *Session::Create(limits);
    const auto response = session.Perform(Post("http://stall.test/login"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::TimedOut);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_EQ(response.error().text, text);
    Release();
  }
}

TEST_F(Resolution, TheSessionGoesOnAfterAStalledLookup) {
  testsupport::TestServer server([](const testsupport::Received&) { return testsupport::Answer("200 OK", "{}"); });
  Session session = *Session::Create(Limits{10s, 200ms, 10s});
  ASSERT_FALSE(session.Perform(Post("http://stall.test/login")).has_value());
  Release();  // the abandoned lookup ends while the next request runs
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    const auto response = session.Perform(Post(server.url("/login", host)));
    ASSERT_TRUE(response.has_value()) << response.error().text;
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Resolution, AFailedLookupNamesTheHost) {
  Release();
  Session session = *Session::Create(10s);
  const auto response = session.Perform(Post("http://stall.test/login"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::Resolve);
  EXPECT_TRUE(response.error().text.starts_with("lookup stall.test: ")) << response.error().text;
}

TEST_F(Resolution, AnAddressIsNotLookedUp) {
  Release();
  testsupport::TestServer server([](const testsupport::Received&) { return testsupport::Answer("200 OK", "{}"); });
  const std::string at = "127.0.0.1:" + std::to_string(server.port());
  // proxy (HTTP_PROXY), URL -> lookups made
  const std::tuple<std::string, std::string, int> cases[] = {
      {"", "http://" + at + "/login", 0},
      {"http://" + at, "http://example.test/login", 0},  // the proxy looks the host up
      {"", "http://localhost:" + std::to_string(server.port()) + "/login", 1},
  };
  for (const auto& [proxy, url, made] : cases) {
    SCOPED_TRACE(proxy + " " + url);
    if (proxy.empty())
      unsetenv("HTTP_PROXY");
    else
      Set("HTTP_PROXY", proxy);
    lookups = 0;
    Session session = *Session::Create(10s);
    const auto response = session.Perform(Post(url));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(lookups, made);
  }
}

}  // namespace
}  // namespace platform::http
