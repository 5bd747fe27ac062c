/*
 * Scans YAML text line by line, without a YAML parser, for lines that look like a key with or
 * without a value. ReadKeyLines makes the list that MiscasedKey and CutByComment search by key
 * name. Nesting is not followed: the indent is recorded, but both searches match a key at any
 * depth.
 */
#include "check/config-lines.hpp"

#include <algorithm>

#include "platform/text/text.hpp"

namespace check {

std::vector<KeyLine> ReadKeyLines(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::vector<KeyLine> lines;
  int number = 0;
  while (!text.empty()) {
    // Counted before any line is skipped, so that blank lines and comments keep the numbers equal
    // to the file's.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) continue;
    std::size_t at = indent;
    while (at < line.size() &&
           (platform::text::IsAsciiLetter(line[at]) || platform::text::IsAsciiDigit(line[at]) || line[at] == '_'))
      ++at;
    if (at == indent || at >= line.size() || line[at] != ':') continue;
    if (at + 1 < line.size() && line[at + 1] != ' ' && line[at + 1] != '\t') continue;
    std::string_view value = line.substr(at + 1);
    // Without a value find_first_not_of gives npos; min turns that into the value's length, which
    // leaves it empty.
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    lines.push_back({.number = number,
                     .indent = indent,
                     .key = std::string(line.substr(indent, at - indent)),
                     .value = std::string(value)});
  }
  return lines;
}

std::optional<KeyLine> MiscasedKey(const std::vector<KeyLine>& lines, std::string_view name) {
  for (const KeyLine& line : lines)
    if (line.key != name && platform::text::EqualsIgnoringAsciiCase(line.key, name)) return line;
  return std::nullopt;
}

std::optional<KeyLine> CutByComment(const std::vector<KeyLine>& lines, std::string_view name) {
  std::optional<KeyLine> last;
  for (const KeyLine& line : lines)
    if (line.key == name) last = line;
  if (!last || last->value.empty() || last->value[0] == '"' || last->value[0] == '\'' || last->value[0] == '#')
    return std::nullopt;
  const std::string_view value = last->value;
  // The first character is not #, so at - 1 stays in range. In pass#1 #x the # at 4 follows an s
  // and is passed over; the one at 7 follows a blank and counts.
  for (std::size_t at = value.find('#'); at != std::string_view::npos; at = value.find('#', at + 1))
    if (value[at - 1] == ' ' || value[at - 1] == '\t') return last;
  return std::nullopt;
}

}  // namespace check
