#include "matrix-client/matrix-error.hpp"

#include "matrix-client/answer.hpp"

namespace matrixclient {

std::optional<MatrixError> ReadMatrixError(std::string_view body) {
  using platform::json::Kind;
  const auto document = platform::json::Parse(body);
  if (!document || document->nodes[0].kind != Kind::Object) return std::nullopt;
  std::optional<std::string> code;
  std::string message;
  (void)ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    const platform::json::Node& node = document->nodes[value];
    if (platform::json::KeyMatches(key, "errcode"))
      code = node.kind == Kind::String ? std::optional(node.text) : std::nullopt;
    if (platform::json::KeyMatches(key, "error")) message = node.kind == Kind::String ? node.text : "";
    return {};
  });
  if (!code || code->empty()) return std::nullopt;
  return MatrixError{std::move(*code), std::move(message)};
}

}  // namespace matrixclient
