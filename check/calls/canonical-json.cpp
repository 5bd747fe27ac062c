#include "check/calls/canonical-json.hpp"

#include "platform/json/json.hpp"

namespace check::calls {
namespace {

std::size_t StringSize(std::string_view text) {
  std::size_t size = 2;  // the quotation marks
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      size += 2;
    else if (byte < 0x20)
      size += 6;
    else
      size += 1;
  }
  return size;
}

}  // namespace

platform::Result<std::size_t> CanonicalJsonSize(std::string_view json) {
  using platform::json::Kind;
  auto document = platform::json::Parse(json);
  if (!document) return std::unexpected(std::move(document.error()));
  // Every node in document order; object keys are String nodes, so each member's key is counted
  // as a string, and the container adds its brackets, separators and (objects) colons.
  const auto& nodes = document->nodes;
  std::size_t size = 0;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const platform::json::Node& node = nodes[i];
    switch (node.kind) {
      case Kind::Null: size += 4; break;
      case Kind::Bool: size += node.boolean ? 4 : 5; break;
      case Kind::Number: size += node.text.size(); break;
      case Kind::String: size += StringSize(node.text); break;
      case Kind::Array:
      case Kind::Object: {
        std::size_t children = 0;
        for (std::uint32_t child = i + 1; child < node.end; child = nodes[child].end) ++children;
        size += 2;
        if (node.kind == Kind::Array) {
          if (children > 0) size += children - 1;
        } else if (children > 0) {
          size += children / 2 + (children / 2 - 1);  // a colon per member, commas between them
        }
        break;
      }
    }
  }
  return size;
}

}  // namespace check::calls
