#pragma once

// Log lines on standard error: "YYYY/MM/DD hh:mm:ss " in local time, the
// operands joined by single spaces, one newline. Each line goes out in one write.

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::log {

inline void AppendLogValue(std::string& out, std::string_view text) { out += text; }
inline void AppendLogValue(std::string& out, const std::string& text) { out += text; }
inline void AppendLogValue(std::string& out, const char* text) { out += text; }
inline void AppendLogValue(std::string& out, const Error& err) { out += err.text; }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void AppendLogValue(std::string& out, T number) {
  out += std::to_string(number);
}

// A list: "[", the elements separated by one space, "]".
template <class T>
void AppendLogValue(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    AppendLogValue(out, list[i]);
  }
  out += ']';
}

// The prefix for the given Unix time, in the local time zone.
std::string Prefix(long long unixSeconds);

// Writes one whole line (prefix, body, newline) to standard error.
void WriteLine(std::string_view body);

template <class... Args>
std::string FormatOperands(const Args&... args) {
  std::string body;
  bool first = true;
  auto add = [&](const auto& arg) {
    if (!first) body += ' ';
    first = false;
    AppendLogValue(body, arg);
  };
  (add(args), ...);
  return body;
}

template <class... Args>
void Println(const Args&... args) {
  WriteLine(FormatOperands(args...));
}

// Writes the line, then ends the process at once with status 1.
[[noreturn]] void FatalLine(std::string_view body);

// Ends the process at once with status 1, for a failure whose line was written with Println
// before one last step that had to follow it.
[[noreturn]] void ExitFailure();

template <class... Args>
[[noreturn]] void Fatal(const Args&... args) {
  FatalLine(FormatOperands(args...));
}

}  // namespace platform::log
