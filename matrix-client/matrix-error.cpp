#include "matrix-client/matrix-error.hpp"

#include "platform/json/json-record.hpp"

namespace matrixclient {

std::optional<MatrixError> ReadMatrixError(std::string_view body) {
  using platform::json::Kind;
  using platform::json::Value;
  const auto top = platform::json::Read(body);
  if (!top || top->kind() != Kind::Object) return std::nullopt;
  std::optional<std::string> code;
  std::string message;
  (void)ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    // As in every record read here: a later string wins, a later null leaves the earlier value.
    if (value.kind() == Kind::Null) return {};
    const bool isString = value.kind() == Kind::String;
    if (key == "errcode") code = isString ? std::optional(value.String()) : std::nullopt;
    if (key == "error") message = isString ? value.String() : "";
    return {};
  });
  if (!code || code->empty()) return std::nullopt;
  return MatrixError{std::move(*code), std::move(message)};
}

}  // namespace matrixclient
