#pragma once

// The content of a room's m.room.power_levels state: who may send which events.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace check::calls {

struct PowerLevels {
  std::map<std::string, std::int64_t> Users;   // "users": user ID -> level
  std::int64_t UsersDefault = 0;               // "users_default"
  std::map<std::string, std::int64_t> Events;  // "events": event type -> level needed
  std::int64_t EventsDefault = 0;              // "events_default"
};

// A JSON object; the levels are integers, or strings holding one as older room versions allow.
// Other keys are ignored; a missing key keeps its default.
platform::Result<PowerLevels> ReadPowerLevels(std::string_view content);

// The user's level: its entry in "users", else "users_default".
std::int64_t UserLevel(const PowerLevels& levels, std::string_view userId);

// The level needed to send a message event of this type: its entry in "events", else "events_default".
std::int64_t EventLevel(const PowerLevels& levels, std::string_view eventType);

}  // namespace check::calls
