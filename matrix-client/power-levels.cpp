/*
 * Turns the JSON content of a power levels event into a PowerLevels record and answers lookups in
 * it. ReadPowerLevels parses the text and hands each key it knows to ReadLevel for a single number
 * or to ReadLevels for a map of them. The first value of a wrong type or form fails the whole
 * reading, so a caller gets a full record or an error. UserLevel and EventLevel then look for an
 * exact entry and fall back to the matching default.
 */
#include "matrix-client/power-levels.hpp"

#include <charconv>

#include "matrix-client/answer.hpp"
#include "platform/json/json.hpp"

namespace matrixclient {
namespace {

using platform::json::Document;
using platform::json::Kind;

// Writes target only on success with a value that is not null, so a null keeps whatever target
// held before. The name serves the failure text alone.
platform::Result<void> ReadLevel(const Document& document, std::uint32_t value, std::string_view name,
                                 std::int64_t& target) {
  const platform::json::Node& node = document.nodes[value];
  if (node.kind == Kind::Null) return {};
  // Strings are let through as well as numbers: "50" in quotes reads as 50.
  if (node.kind != Kind::Number && node.kind != Kind::String)
    return platform::Fail(Mismatch(node.kind, "\"" + std::string(name) + "\"", "integer"));
  std::string_view text = node.text;
  // from_chars takes a minus sign but no plus, so "+50" has to lose its sign first. A JSON number
  // cannot start with a plus, hence the test for a string.
  if (node.kind == Kind::String && text.starts_with('+')) text.remove_prefix(1);
  std::int64_t level = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // The whole text must be used up: for 1.5 or 1e2 from_chars stops after the 1, which is refused
  // here. A number beyond 64 bits comes back as an error code.
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return platform::Fail("\"" + std::string(name) + "\" is not an integer: " + node.text);
  target = level;
  return {};
}

platform::Result<void> ReadLevels(const Document& document, std::uint32_t value, std::string_view name,
                                  std::map<std::string, std::int64_t>& target) {
  const Kind kind = document.nodes[value].kind;
  if (kind == Kind::Null) return {};
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "\"" + std::string(name) + "\"", "object"));
  // Keys are user IDs and event types: taken exactly, not matched like field names.
  return ForEachMember(document, value, [&](std::string_view key, std::uint32_t member) -> platform::Result<void> {
    // Without this line ReadLevel would succeed and leave level at 0, and that 0 would be stored
    // as an explicit entry hiding the default.
    if (document.nodes[member].kind == Kind::Null) return {};  // no entry: the default applies
    std::int64_t level = 0;
    // The key is joined to the map's name so that a failure tells which entry is wrong, as in
    // "events.m.room.message".
    if (auto read = ReadLevel(document, member, std::string(name) + "." + std::string(key), level); !read) return read;
    target[std::string(key)] = level;
    return {};
  });
}

}  // namespace

platform::Result<PowerLevels> ReadPowerLevels(std::string_view content) {
  auto document = platform::json::Parse(content);
  if (!document) return std::unexpected(std::move(document.error()));
  // Node 0 is the root of the document.
  const Kind kind = document->nodes[0].kind;
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "power levels", "object"));
  PowerLevels levels;
  // The homeserver matches these keys exactly, so they are not matched like field names.
  auto read = ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    if (key == "users") return ReadLevels(*document, value, "users", levels.Users);
    if (key == "users_default") return ReadLevel(*document, value, "users_default", levels.UsersDefault);
    if (key == "events") return ReadLevels(*document, value, "events", levels.Events);
    if (key == "events_default") return ReadLevel(*document, value, "events_default", levels.EventsDefault);
    // Other keys are passed over whatever their type, so they cannot make the reading fail.
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return levels;
}

std::int64_t UserLevel(const PowerLevels& levels, std::string_view userId) {
  const auto found = levels.Users.find(std::string(userId));
  return found != levels.Users.end() ? found->second : levels.UsersDefault;
}

std::int64_t EventLevel(const PowerLevels& levels, std::string_view eventType) {
  const auto found = levels.Events.find(std::string(eventType));
  return found != levels.Events.end() ? found->second : levels.EventsDefault;
}

}  // namespace matrixclient
