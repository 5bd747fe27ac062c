/*
 * Fetches the login types on offer as a plain list of texts. GetLoginFlows gives Perform the
 * request and ReadLoginFlowsAnswer as the reader of the body. Within the reader, the walk over the
 * top object finds "flows" and hands each element to readFlow, which appends to the shared list.
 */
#include "check/calls/login-flows.hpp"

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace check::calls {

using platform::json::Kind;
using platform::json::Value;

platform::Result<std::vector<std::string>> ReadLoginFlowsAnswer(std::string_view body) {
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  std::vector<std::string> types;
  if (top->kind() == Kind::Null) return types;
  if (top->kind() != Kind::Object)
    return platform::Fail(platform::json::Mismatch(top->kind(), "login flows answer", "object"));

  auto readFlow = [&](const Value& flow) -> platform::Result<void> {
    // A null flow adds nothing, whereas an object without "type" adds an empty text.
    if (flow.kind() == Kind::Null) return {};
    if (flow.kind() != Kind::Object) return platform::Fail(platform::json::Mismatch(flow.kind(), "a flow", "object"));
    std::string type;
    auto read = ForEachMember(flow, [&](std::string_view key, const Value& value) -> platform::Result<void> {
      if (key == "type") return ReadString(value, "\"flows.type\"", type);
      return {};
    });
    // Appended only once the whole flow has been read, so a repeated "type" still gives one entry.
    if (read) types.push_back(std::move(type));
    return read;
  };
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    if (key != "flows") return {};
    // Leaves the list alone: a null after an earlier "flows" does not empty it.
    if (value.kind() == Kind::Null) return {};
    if (value.kind() != Kind::Array)
      return platform::Fail(platform::json::Mismatch(value.kind(), "\"flows\"", "array"));
    types.clear();  // a repeated key ends with its last value
    return ForEachElement(value, readFlow);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return types;
}

platform::Result<std::vector<std::string>> GetLoginFlows(matrixclient::Client& client) {
  return Perform(client, {.method = "GET", .segments = {"login"}, .body = std::nullopt}, ReadLoginFlowsAnswer);
}

}  // namespace check::calls
