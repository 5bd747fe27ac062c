#include "plans.hpp"

#include <array>

namespace bench {
namespace {

std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    unsigned int group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::string Record(int i) {
  static constexpr std::array<const char*, 6> kSubjects = {"Mathe", "Deutsch", "Englisch", "Physik", "Erdkunde",
                                                            "Sport"};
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
  return Base64(json);
}

int MaxEntries() {
  static const int entries = [] {
    int n = 0;
    while (PlanArgument(n + 1).size() <= kMaxArgumentBytes) ++n;
    return n;
  }();
  return entries;
}

}  // namespace bench
