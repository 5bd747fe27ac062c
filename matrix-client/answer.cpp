/*
 * Takes string members out of a parsed JSON document and words the error when a value has the
 * wrong kind. Values are named by their index in the document's node list, and the target is
 * written only once the kind has been checked.
 */
#include "matrix-client/answer.hpp"

namespace matrixclient {

std::string Mismatch(platform::json::Kind kind, std::string_view what, std::string_view type) {
  return "cannot unmarshal " + std::string(platform::json::KindName(kind)) + " into " + std::string(what) +
         " of type " + std::string(type);
}

platform::Result<void> ReadString(const platform::json::Document& document, std::uint32_t value, std::string_view name,
                                  std::string& target) {
  const platform::json::Node& node = document.nodes[value];
  if (node.kind == platform::json::Kind::Null) return {};
  if (node.kind != platform::json::Kind::String) return platform::Fail(Mismatch(node.kind, "\"" + std::string(name) + "\"", "string"));
  target = node.text;
  return {};
}

}  // namespace matrixclient
