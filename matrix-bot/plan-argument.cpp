/*
 * Turns the plan argument from the command line into records. The path runs from base64 to bytes,
 * from bytes to a JSON value, and from there through ReadRecords and ReadRecord into one
 * Representation per array element. Each stage hands its error up as a Result, so a caller gets
 * either the full list or a single error text. The marker "-" bypasses decoding and gives an empty
 * list.
 */
#include "matrix-bot/matrix-bot.hpp"
#include "platform/base64/base64.hpp"
#include "platform/json/json-record.hpp"

namespace matrixbot {
namespace {

using platform::json::Kind;
using platform::json::Mismatch;
using platform::json::Value;

struct Field {
  std::string_view key;
  std::string_view what;  // in a mismatch text
  std::string Representation::*member;
};

constexpr Field kFields[] = {
    {"hour", "field Representation.hour", &Representation::Hour},
    {"class", "field Representation.class", &Representation::Class},
    {"representative", "field Representation.representative", &Representation::Representative},
    {"teacher", "field Representation.teacher", &Representation::Teacher},
    {"subject", "field Representation.subject", &Representation::Subject},
    {"room", "field Representation.room", &Representation::Room},
    {"note", "field Representation.note", &Representation::Note},
};

// The returned pointer refers to the static table, so it stays valid. Null means an unknown key,
// which ReadRecord skips without looking at its value.
const Field* FieldFor(std::string_view key) {
  for (const Field& field : kFields) {
    if (platform::json::KeyMatches(key, field.key)) return &field;
  }
  return nullptr;
}

platform::Result<void> ReadRecord(const Value& element, Representation& entity) {
  if (element.kind() == Kind::Null) return {};
  if (element.kind() != Kind::Object) return platform::Fail(Mismatch(element.kind(), "value", "Representation"));
  return ForEachMember(element, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    const Field* field = FieldFor(key);
    if (field == nullptr) return {};
    return ReadString(value, field->what, entity.*field->member);
  });
}

// Stops at the first mismatch, which is the one reported: the records are dropped on failure.
platform::Result<std::vector<Representation>> ReadRecords(const Value& top) {
  std::vector<Representation> representation;
  if (top.kind() == Kind::Null) return representation;
  if (top.kind() != Kind::Array) return platform::Fail(Mismatch(top.kind(), "value", "[]Representation"));
  // The record is appended before its element is read, so null and {} both leave an empty record
  // and positions match the array.
  auto read =
      ForEachElement(top, [&](const Value& element) { return ReadRecord(element, representation.emplace_back()); });
  if (!read) return std::unexpected(std::move(read.error()));
  return representation;
}

}  // namespace

bool IsNoPlanMarker(std::string_view argument) { return argument == "-"; }

platform::Result<std::vector<Representation>> Base64DecodeAndUnmarshal(std::string_view base64Encoded) {
  auto bytes = platform::base64::Decode(base64Encoded);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto top = platform::json::Read(*bytes);
  if (!top) return std::unexpected(std::move(top.error()));
  auto records = ReadRecords(*top);
  // Only type mismatches get this prefix; base64 and syntax errors pass up unchanged.
  if (!records) return platform::Fail("json: " + records.error().text);
  return records;
}

platform::Result<std::vector<Representation>> DecodePlanArgument(std::string_view argument) {
  if (IsNoPlanMarker(argument)) return {};
  return Base64DecodeAndUnmarshal(argument);
}

}  // namespace matrixbot
