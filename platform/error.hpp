#pragma once

#include <expected>
#include <string>

namespace platform {

// A failure carries the text that a fatal log line prints.
struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

}  // namespace platform
