#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace matrixbot {

// One substitution record; the JSON keys are the lower-case field names.
struct Representation {
  std::string Hour;
  std::string Class;
  std::string Representative;
  std::string Teacher;
  std::string Subject;
  std::string Room;
  std::string Note;

  bool operator==(const Representation&) const = default;
};

// Log form: "{" the seven values separated by one space "}".
void AppendLogValue(std::string& out, const Representation& entity);

// The no-plan marker is exactly one hyphen-minus; every other text is decoded.
bool IsNoPlanMarker(std::string_view argument);

// Decodes one plan argument (base64 of a JSON array of records).
platform::Result<std::vector<Representation>> Base64DecodeAndUnmarshal(std::string_view base64Encoded);

// The records of one plan argument as the bot reads it: none for the no-plan marker, which is
// never decoded; every other text decoded.
platform::Result<std::vector<Representation>> DecodePlanArgument(std::string_view argument);

// The announcement text: today's section, then the next day's.
std::string ComposeAnnouncement(const std::vector<Representation>& todayRepresentation,
                                const std::vector<Representation>& nextDayRepresentation);

// One whole run; every failure ends the process with a fatal log line.
void SendMessage(std::string_view today, std::string_view nextDay);

}  // namespace matrixbot
