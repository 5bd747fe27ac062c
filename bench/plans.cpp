/*
 * Builds plan arguments whose content depends on the entry count alone, so that repeated runs
 * measure the same input. PlanArgument joins the generated records into a JSON array and encodes
 * it, and MaxEntries calls it with growing counts to find the largest that fits.
 */
#include "plans.hpp"

#include <array>

#include "platform/base64/base64.hpp"

namespace bench {
namespace {

// Each field cycles with its own period: i = 9 gives hour 2, class 6b, KJ, MQ, Physik, room A9 and
// the long note.
std::string Record(int i) {
  static constexpr std::array<const char*, 6> kSubjects = {"Mathe",  "Deutsch",  "Englisch",
                                                           "Physik", "Erdkunde", "Sport"};
  static constexpr std::array<const char*, 5> kNotes = {
      "Aufgaben im Buch S. 42", "Raumänderung", "entfällt", "Vertretung & Aufsicht",
      "bitte die Arbeitsblätter aus dem Fach im Lehrerzimmer holen und austeilen"};
  const std::string n = std::to_string(i);
  return std::string(R"({"hour":")") + std::to_string(i % 8 + 1) + R"(","class":")" + std::to_string(5 + i % 8) +
         static_cast<char>('a' + i % 4) + R"(","representative":"K)" + static_cast<char>('A' + i % 26) +
         R"(","teacher":"M)" + static_cast<char>('Z' - i % 26) + R"(","subject":")" + kSubjects[i % kSubjects.size()] +
         R"(","room":"A)" + n + R"(","note":")" + kNotes[i % kNotes.size()] + R"("})";
}

}  // namespace

std::string PlanArgument(int entries) {
  std::string json = "[";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) json += ",";
    json += Record(i);
  }
  json += "]";
  return platform::base64::Encode(json);
}

int MaxEntries() {
  // The static runs the search once per process, since every step builds a whole argument anew.
  static const int entries = [] {
    int n = 0;
    while (PlanArgument(n + 1).size() <= kMaxArgumentBytes) ++n;
    return n;
  }();
  return entries;
}

}  // namespace bench
