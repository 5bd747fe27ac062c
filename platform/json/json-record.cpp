/*
 * Builds the error text for a value of the wrong kind and reads string members, checking the kind
 * first because Value::String decodes from the value's position without testing for a quotation
 * mark.
 */
#include "platform/json/json-record.hpp"

namespace platform::json {

std::string Mismatch(Kind kind, std::string_view what, std::string_view type) {
  return "cannot unmarshal " + std::string(KindName(kind)) + " into " + std::string(what) + " of type " +
         std::string(type);
}

Result<void> ReadString(const Value& value, std::string_view what, std::string& target) {
  if (value.kind() == Kind::Null) return {};
  if (value.kind() != Kind::String) return Fail(Mismatch(value.kind(), what, "string"));
  target = value.String();
  return {};
}

}  // namespace platform::json
