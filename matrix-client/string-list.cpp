#include "matrix-client/string-list.hpp"

#include "matrix-client/answer.hpp"

namespace matrixclient {

using platform::json::Kind;

platform::Result<void> ReadStringList(const platform::json::Document& document, std::uint32_t value,
                                      std::string_view name, std::vector<std::string>& target) {
  const auto& nodes = document.nodes;
  const Kind kind = nodes[value].kind;
  if (kind == Kind::Null) return {};
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (kind != Kind::Array) return platform::Fail(Mismatch(kind, quoted, "array"));
  std::vector<std::string> list;
  for (std::uint32_t element = value + 1; element < nodes[value].end; element = nodes[element].end) {
    if (nodes[element].kind != Kind::String)
      return platform::Fail(Mismatch(nodes[element].kind, "an element of " + quoted, "string"));
    list.push_back(nodes[element].text);
  }
  target = std::move(list);
  return {};
}

platform::Result<std::vector<std::string>> ReadStringListAnswer(std::string_view body, std::string_view what,
                                                                std::string_view name) {
  auto document = platform::json::Parse(body);
  if (!document) return std::unexpected(std::move(document.error()));
  const Kind kind = document->nodes[0].kind;
  std::vector<std::string> list;
  if (kind == Kind::Null) return list;
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, what, "object"));
  auto read = ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    if (platform::json::KeyMatches(key, name)) return ReadStringList(*document, value, name, list);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return list;
}

}  // namespace matrixclient
