/*
 * Runs GetRoomState against a test server that gives one fixed answer per case, and compares the
 * content, the absence of state or the failure text. Two near misses mark the border: a 404
 * without the errcode and an M_NOT_FOUND under status 400 must both fail. For answers that read,
 * the path of the request is checked as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "check/calls/room-state.hpp"
#include "tests/support/test-server.hpp"

namespace {

using testsupport::Answer;
using testsupport::Received;
using testsupport::TestServer;

// Only a 404 answer with M_NOT_FOUND means that the room has no such state.
TEST(RoomState, NotFoundIsNoStateEveryOtherRefusalFails) {
  struct Case {
    std::string status, body;
    std::optional<std::string> content;  // nothing: no such state
    std::string failure;                 // "" when it reads
  };
  const std::string failed = "failed to GET /_matrix/client/r0/rooms/!r:x/state/m.room.encryption/: ";
  const Case cases[] = {
      {"200 OK", R"({"algorithm":"m.megolm.v1.aes-sha2"})", R"({"algorithm":"m.megolm.v1.aes-sha2"})", ""},
      {"404 Not Found", R"({"errcode":"M_NOT_FOUND","error":"Event not found."})", std::nullopt, ""},
      {"404 Not Found", "<html>", std::nullopt, failed + "404 Not Found"},
      {"403 Forbidden", R"({"errcode":"M_FORBIDDEN","error":"not in the room"})", std::nullopt,
       failed + "M_FORBIDDEN (HTTP 403): not in the room"},
      {"400 Bad Request", R"({"errcode":"M_NOT_FOUND","error":"x"})", std::nullopt,
       failed + "M_NOT_FOUND (HTTP 400): x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + " " + c.body);
    TestServer server([&](const Received&) { return Answer(c.status, c.body); });
    auto client = matrixclient::NewClient(server.url(), "", "tok", std::chrono::seconds(10));
    ASSERT_TRUE(client) << client.error().text;
    const auto state = check::calls::GetRoomState(*client, "!r:x", "m.room.encryption", "");
    if (!c.failure.empty()) {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error().text, c.failure);
      continue;
    }
    ASSERT_TRUE(state) << state.error().text;
    // Both sides are optionals, so an answer with empty content would not pass for missing state.
    EXPECT_EQ(*state, c.content);
    // The ! of the room ID goes out as %21, while the failure texts show it plain; the empty state
    // key leaves the slash at the end.
    EXPECT_EQ(server.requests().at(0).target, "/_matrix/client/r0/rooms/%21r:x/state/m.room.encryption/");
  }
}

}  // namespace
