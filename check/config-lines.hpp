#pragma once

// The configuration file's key lines as written, for the remedies that the decoded values
// cannot give: a key in another letter case, a plain value cut short by a comment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

struct KeyLine {
  int number = 0;  // from 1
  std::size_t indent = 0;
  std::string key;    // as written
  std::string value;  // the rest of the line after ": ", as written (quotes and comment included)
};

// Lines of the form [blanks]key: value or [blanks]key: whose key is plain letters, digits and "_".
std::vector<KeyLine> ReadKeyLines(std::string_view text);

// A line whose key is the name in another letter case ("User" for "user").
std::optional<KeyLine> MiscasedKey(const std::vector<KeyLine>& lines, std::string_view name);

// The line of this key (the last one, as the later value wins) when its value is plain, not
// quoted, and holds a blank or tab followed by "#": YAML ends the value there.
std::optional<KeyLine> CutByComment(const std::vector<KeyLine>& lines, std::string_view name);

}  // namespace check
