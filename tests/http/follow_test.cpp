/*
 * Runs a Session against local test servers whose handlers answer with redirects, then inspects
 * both the final response and the requests each server recorded. The recorded requests show what
 * the client really sent on each hop: method, target, body, authorization and connection. The
 * remaining cases cover where following ends: too many redirects, no Location, or a scheme that is
 * not supported.
 */
#include <gtest/gtest.h>

#include "platform/http/http.hpp"
#include "test-env.hpp"
#include "test-server.hpp"

namespace platform::http {
namespace {

using httptest::Answer;
using httptest::Received;
using httptest::TestServer;

// Carries a body and a token, so each test can see which of the two survives a hop.
Request Put(const std::string& url) {
  return Request{"PUT",
                 url,
                 {{"User-Agent", "quorvel-bot/test"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                 R"({"body":"x"})",
                 true};
}

// The header line has to bring its own CRLF. The reason is Moved for any status.
httptest::Reply RedirectTo(int status, const std::string& location) {
  return Answer(std::to_string(status) + " Moved", "", "Location: " + location + "\r\n");
}

using Redirects = httptest::CleanEnvironment;

TEST_F(Redirects, A308RepeatsTheRequestOnTheSameConnection) {
  TestServer server([](const Received& request) {
    // The relative Location is resolved against /old/send: its directory is /old/, the two dots
    // lead up to the root, and /new/send?x=1 results.
    return request.target == "/old/send" ? RedirectTo(308, "../new/send?x=1") : Answer("200 OK", "{\"event_id\":\"$e\"}");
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
  // Equal connection numbers mean that the second request reused the first one's connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST_F(Redirects, A303RepeatsTheMethodWithoutTheBody) {
  TestServer server([](const Received& request) {
    return request.target == "/send" ? RedirectTo(303, "/result") : Answer("200 OK", "{}");
  });
  Session session = *Session::Create(std::chrono::seconds(10));
  ASSERT_TRUE(session.Perform(Put(server.url("/send"))).has_value());
  // at() throws if the redirect was not followed, where an index past the end would be undefined.
  const auto second = server.requests().at(1);
  EXPECT_EQ(second.method, "PUT");
  EXPECT_EQ(second.target, "/result");
  EXPECT_EQ(second.body, "");
  // The body is gone altogether: no length is announced, not even zero.
  EXPECT_FALSE(second.Has("Content-Length"));
  EXPECT_EQ(second.Header("Authorization"), "Bearer t");
}

TEST_F(Redirects, TenAreFollowedAndTheEleventhFails) {
  // Each answer redirects again, so only the client's own limit can end the loop.
  TestServer server([](const Received&) { return RedirectTo(308, "/again"); });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/send")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().stage, Stage::NoAnswer);
  EXPECT_EQ(response.error().text, "stopped after 10 redirects");
  // The first request and ten followed redirects make eleven; the eleventh redirect answer is not
  // followed.
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST_F(Redirects, AuthorizationGoesOnlyToTheFirstOrigin) {
  TestServer second([](const Received&) { return Answer("200 OK", "{}"); });
  // There and back: another port loses the token, the first origin gets it again.
  TestServer first([&](const Received& request) {
    // The host name is changed to localhost as well as the port; the Host check below confirms
    // that the Location was used as given.
    if (request.target == "/send") return RedirectTo(307, second.url("/elsewhere", "localhost"));
    return Answer("200 OK", "{}");
  });
  Session session = *Session::Create(std::chrono::seconds(10));
  ASSERT_TRUE(session.Perform(Put(first.url("/send"))).has_value());
  const auto forwarded = second.requests().at(0);
  EXPECT_EQ(forwarded.Header("Host"), "localhost:" + std::to_string(second.port()));
  EXPECT_FALSE(forwarded.Has("Authorization"));
  // 307 keeps the body, so only the token is held back from the other origin.
  EXPECT_EQ(forwarded.body, R"({"body":"x"})");

  // Declared ahead of the servers because the handler of back refers to it, and filled in below,
  // since origin's URL exists only once origin does. It must be set before the first request.
  std::string home;
  TestServer back([&](const Received&) { return RedirectTo(308, home); });
  TestServer origin([&](const Received& request) {
    if (request.target == "/send") return RedirectTo(308, back.url("/away"));
    return Answer("200 OK", "{}");
  });
  home = origin.url("/home");
  // The path is origin /send, back /away, origin /home. The token is missing on the middle hop and
  // returns on the last, so the original request's headers must outlive the hop that left them
  // out.
  ASSERT_TRUE(session.Perform(Put(origin.url("/send"))).has_value());
  EXPECT_FALSE(back.requests().at(0).Has("Authorization"));
  EXPECT_EQ(origin.requests().at(1).target, "/home");
  EXPECT_EQ(origin.requests().at(1).Header("Authorization"), "Bearer t");
}

TEST_F(Redirects, ARedirectWithoutLocationIsTheAnswer) {
  TestServer server([](const Received&) { return Answer("302 Found", "moved"); });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/send")));
  // A redirect status without a target is no error: the caller gets the 302 itself, after a single
  // request.
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->statusText, "302 Found");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Redirects, ALocationWithAnotherSchemeFails) {
  TestServer server([](const Received&) { return RedirectTo(301, "ftp://127.0.0.1/x"); });
  Session session = *Session::Create(std::chrono::seconds(10));
  const auto response = session.Perform(Put(server.url("/send")));
  ASSERT_FALSE(response.has_value());
  // The redirect is followed far enough to read the new URL, and its scheme then ends the call
  // with an error instead of the 301 as answer.
  EXPECT_EQ(response.error().text, "unsupported protocol scheme \"ftp\"");
}

}  // namespace
}  // namespace platform::http
