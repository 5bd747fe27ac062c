/*
 * Reads arrays of strings out of JSON, with failures that name the member. ReadStringListAnswer
 * parses the whole body, picks out the wanted member and passes it to ReadStringList, which checks
 * the kinds of the array and its elements. The list starts empty, so a missing or null member
 * comes out as an empty list.
 */
#include "check/calls/string-list.hpp"

#include "platform/json/json-record.hpp"

namespace check::calls {

using platform::json::Kind;
using platform::json::Value;

platform::Result<void> ReadStringList(const Value& value, std::string_view name, std::vector<std::string>& target) {
  if (value.kind() == Kind::Null) return {};
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (value.kind() != Kind::Array) return platform::Fail(platform::json::Mismatch(value.kind(), quoted, "array"));
  // Collected apart and moved over at the end, so that a bad element halfway leaves target
  // unchanged; a good array replaces target's old content.
  std::vector<std::string> list;
  auto read = platform::json::ForEachElement(value, [&](const Value& element) -> platform::Result<void> {
    if (element.kind() != Kind::String)
      return platform::Fail(platform::json::Mismatch(element.kind(), "an element of " + quoted, "string"));
    list.push_back(element.String());
    return {};
  });
  if (!read) return read;
  target = std::move(list);
  return {};
}

platform::Result<std::vector<std::string>> ReadStringListAnswer(std::string_view body, std::string_view what,
                                                                std::string_view name) {
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  std::vector<std::string> list;
  if (top->kind() == Kind::Null) return list;
  if (top->kind() != Kind::Object) return platform::Fail(platform::json::Mismatch(top->kind(), what, "object"));
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    if (key == name) return ReadStringList(value, name, list);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return list;
}

}  // namespace check::calls
