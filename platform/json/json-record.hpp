#pragma once

// Reading records from JSON: the members a reader knows are taken with their types checked,
// all others are skipped unread.

#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/json/json.hpp"

namespace platform::json {

// "cannot unmarshal number into \"access_token\" of type string": a value of the wrong kind.
std::string Mismatch(Kind kind, std::string_view what, std::string_view type);

// Calls read(element) for each element of an array, in order; stops at the first failure.
template <class Read>
Result<void> ForEachElement(const Value& array, Read&& read) {
  Elements elements(array);
  while (const auto element = elements.Next()) {
    if (auto done = read(*element); !done) return done;
  }
  return {};
}

// Calls read(key, value) for each member of an object, in document order, so a repeated key
// ends with its last value; stops at the first failure.
template <class Read>
Result<void> ForEachMember(const Value& object, Read&& read) {
  Members members(object);
  while (const auto member = members.Next()) {
    if (auto done = read(member->key, member->value); !done) return done;
  }
  return {};
}

// A string: null leaves target as it was; another kind fails with Mismatch(kind, what, "string").
Result<void> ReadString(const Value& value, std::string_view what, std::string& target);

// An object read member by member: null reads nothing; another kind fails with
// Mismatch(kind, what, "object").
template <class Read>
Result<void> ReadObject(const Value& value, std::string_view what, Read&& read) {
  if (value.kind() == Kind::Null) return {};
  if (value.kind() != Kind::Object) return Fail(Mismatch(value.kind(), what, "object"));
  return ForEachMember(value, read);
}

}  // namespace platform::json
