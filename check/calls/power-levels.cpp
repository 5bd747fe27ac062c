/*
 * Turns the JSON text of a power levels event into a PowerLevels and answers lookups on it.
 * ReadPowerLevels walks the top object, handing single levels to ReadLevel and the two maps to
 * ReadLevels, which calls ReadLevel for each entry that is not null. When a level cannot be read,
 * the caller gets the error alone, not the levels filled in so far.
 */
#include "check/calls/power-levels.hpp"

#include <charconv>

#include "platform/json/json-record.hpp"

namespace check::calls {
namespace {

using platform::json::Kind;
using platform::json::Mismatch;
using platform::json::Value;

// target is written only after the whole text has been read as a level, so null and failures leave
// the caller's value, such as a default, as it was.
platform::Result<void> ReadLevel(const Value& value, std::string_view name, std::int64_t& target) {
  const Kind kind = value.kind();
  if (kind == Kind::Null) return {};
  if (kind != Kind::Number && kind != Kind::String)
    return platform::Fail(Mismatch(kind, "\"" + std::string(name) + "\"", "integer"));
  const std::string source = kind == Kind::String ? value.String() : std::string(value.Number());
  std::string_view text = source;
  // from_chars takes a leading minus but no plus, so "+10" is read as "10"; source keeps the plus
  // for the failure text.
  if (kind == Kind::String && text.starts_with('+')) text.remove_prefix(1);
  std::int64_t level = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // For 1.5 from_chars reads 1 and stops at the point, so end falls short of the text's end and
  // the level fails; a number too large for 64 bits fails through error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return platform::Fail("\"" + std::string(name) + "\" is not an integer: " + source);
  target = level;
  return {};
}

platform::Result<void> ReadLevels(const Value& value, std::string_view name,
                                  std::map<std::string, std::int64_t>& target) {
  const Kind kind = value.kind();
  if (kind == Kind::Null) return {};
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "\"" + std::string(name) + "\"", "object"));
  // Keys are user IDs and event types: taken exactly, not matched like field names.
  return ForEachMember(value, [&](std::string_view key, const Value& member) -> platform::Result<void> {
    // ReadLevel would accept null too and leave level at 0, and storing that 0 would hide the
    // default: with users_default 3, a null entry must give 3.
    if (member.kind() == Kind::Null) return {};  // no entry: the default applies
    std::int64_t level = 0;
    if (auto read = ReadLevel(member, std::string(name) + "." + std::string(key), level); !read) return read;
    target[std::string(key)] = level;
    return {};
  });
}

}  // namespace

platform::Result<PowerLevels> ReadPowerLevels(std::string_view content) {
  auto top = platform::json::Read(content);
  if (!top) return std::unexpected(std::move(top.error()));
  const Kind kind = top->kind();
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "power levels", "object"));
  PowerLevels levels;
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    if (key == "users") return ReadLevels(value, "users", levels.Users);
    if (key == "users_default") return ReadLevel(value, "users_default", levels.UsersDefault);
    if (key == "events") return ReadLevels(value, "events", levels.Events);
    if (key == "events_default") return ReadLevel(value, "events_default", levels.EventsDefault);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return levels;
}

std::int64_t UserLevel(const PowerLevels& levels, std::string_view userId) {
  const auto found = levels.Users.find(std::string(userId));
  // An entry of 0 or below still counts as an entry; the default applies only when the user is not
  // in the map.
  return found != levels.Users.end() ? found->second : levels.UsersDefault;
}

std::int64_t EventLevel(const PowerLevels& levels, std::string_view eventType) {
  const auto found = levels.Events.find(std::string(eventType));
  return found != levels.Events.end() ? found->second : levels.EventsDefault;
}

}  // namespace check::calls
