#pragma once

// Why the configuration file cannot be read, in the words of its remedy.

#include <string>
#include <string_view>

namespace check {

struct ReadProblem {
  std::string cause;  // e.g. "the user www-data may not read it (owner vertretung, mode 0600)"
  std::string remedy;
};

// Opens the file once more to learn the system's reason.
ReadProblem WhyUnreadable(std::string_view path);

}  // namespace check
