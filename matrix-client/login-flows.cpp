/*
 * Fetches the server's login flows and reduces them to their type strings, in the order of the
 * answer. GetLoginFlows sends the GET and passes the body to ReadLoginFlowsAnswer, which walks the
 * parsed document as one flat array of nodes linked by index.
 */
#include "matrix-client/login-flows.hpp"

#include "matrix-client/answer.hpp"
#include "matrix-client/request.hpp"

namespace matrixclient {

using platform::json::Kind;

platform::Result<std::vector<std::string>> ReadLoginFlowsAnswer(std::string_view body) {
  auto document = platform::json::Parse(body);
  if (!document) return std::unexpected(std::move(document.error()));
  const auto& nodes = document->nodes;
  std::vector<std::string> types;
  if (nodes[0].kind == Kind::Null) return types;
  if (nodes[0].kind != Kind::Object) return platform::Fail(Mismatch(nodes[0].kind, "login flows answer", "object"));

  // A null flow adds nothing, but an object without a "type" adds an empty string: [null,{}] gives
  // one entry.
  auto readFlow = [&](std::uint32_t flow) -> platform::Result<void> {
    if (nodes[flow].kind == Kind::Null) return {};
    if (nodes[flow].kind != Kind::Object) return platform::Fail(Mismatch(nodes[flow].kind, "a flow", "object"));
    std::string type;
    auto read = ForEachMember(*document, flow, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
      if (platform::json::KeyMatches(key, "type")) return ReadString(*document, value, "flows.type", type);
      return {};
    });
    if (read) types.push_back(std::move(type));
    return read;
  };
  auto read = ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    if (!platform::json::KeyMatches(key, "flows")) return {};
    // Returning before the clear below means that a later null keeps the types of an earlier
    // "flows".
    if (nodes[value].kind == Kind::Null) return {};
    if (nodes[value].kind != Kind::Array) return platform::Fail(Mismatch(nodes[value].kind, "\"flows\"", "array"));
    types.clear();  // a repeated key ends with its last value
    // The first child sits right after its array, and a node's end is the index of its next
    // sibling, so nested nodes are stepped over. An empty array ends at value + 1 and skips the
    // loop.
    for (std::uint32_t flow = value + 1; flow < nodes[value].end; flow = nodes[flow].end) {
      if (auto done = readFlow(flow); !done) return done;
    }
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return types;
}

platform::Result<std::vector<std::string>> GetLoginFlows(Client& client) {
  auto body = Perform(client, "GET", {"login"}, std::nullopt);
  if (!body) return std::unexpected(std::move(body.error()));
  auto types = ReadLoginFlowsAnswer(*body);
  if (!types) return platform::Fail("failed to unmarshal response body: " + types.error().text);
  return types;
}

}  // namespace matrixclient
