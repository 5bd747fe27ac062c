#include "matrix-client/matrix-error.hpp"

#include <charconv>

#include "platform/json/json-record.hpp"

namespace matrixclient {

std::optional<MatrixError> ReadMatrixError(std::string_view body) {
  using platform::json::Kind;
  using platform::json::Value;
  const auto top = platform::json::Read(body);
  if (!top || top->kind() != Kind::Object) return std::nullopt;
  std::optional<std::string> code;
  std::string message;
  long long retryAfterMs = -1;
  (void)ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    // As in every record read here: a later string wins, a later null leaves the earlier value.
    if (value.kind() == Kind::Null) return {};
    const bool isString = value.kind() == Kind::String;
    if (key == "errcode") code = isString ? std::optional(value.String()) : std::nullopt;
    if (key == "error") message = isString ? value.String() : "";
    if (key == "retry_after_ms") {
      retryAfterMs = -1;
      if (value.kind() == Kind::Number) {
        const std::string_view number = value.Number();
        long long parsed = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
        if (error == std::errc() && end == number.data() + number.size() && parsed >= 0) retryAfterMs = parsed;
      }
    }
    return {};
  });
  if (!code || code->empty()) return std::nullopt;
  return MatrixError{std::move(*code), std::move(message), retryAfterMs};
}

}  // namespace matrixclient
