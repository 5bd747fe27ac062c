// Reading the answers that only the setup check asks for: versions, login types, joined rooms,
// a room alias and power levels. Any body gives a result or a failure with a text, as a small
// model of each answer written from the documents' node lists predicts.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/calls/directory.hpp"
#include "check/calls/joined-rooms.hpp"
#include "check/calls/login-flows.hpp"
#include "check/calls/power-levels.hpp"
#include "check/calls/versions.hpp"
#include "fuzz/support.hpp"
#include "platform/json/json.hpp"

namespace {

using fuzz::Require;
using platform::json::Document;
using platform::json::Kind;

// The members of the object at `object` by key; nullopt when a key stands twice (the readers
// take the last, which the model leaves aside).
std::optional<std::map<std::string, std::uint32_t>> Members(const Document& doc, std::uint32_t object) {
  std::map<std::string, std::uint32_t> members;
  // A key takes one node and its value starts at the next, so the value's `end` is the index of
  // the next key, and nested values are stepped over whole. {"a":[1],"b":2} has the nodes object
  // 0, "a" 1, array 2, number 3, "b" 4, number 5: k goes 1, 4, 6 and stops there, since the
  // object's end is 6.
  for (std::uint32_t k = object + 1; k < doc.nodes[object].end; k = doc.nodes[k + 1].end) {
    // The index kept is the value's, not the key's. emplace leaves an existing entry alone and
    // reports it, which is how a repeated key is noticed.
    if (!members.emplace(doc.nodes[k].text, k + 1).second) return std::nullopt;
  }
  return members;
}

// The result is an index into the nodes that `members` was made from. nullopt means that the key
// is missing; a key holding null still gives an index, so callers test for both.
std::optional<std::uint32_t> Member(const std::map<std::string, std::uint32_t>& members, const std::string& key) {
  const auto it = members.find(key);
  return it == members.end() ? std::nullopt : std::optional(it->second);
}

// Only the direct elements: jumping to each element's `end` skips what it contains. [[1,2],3]
// gives the indices 1 and 4, and an empty array gives none because its end is array + 1.
std::vector<std::uint32_t> Elements(const Document& doc, std::uint32_t array) {
  std::vector<std::uint32_t> elements;
  for (std::uint32_t i = array + 1; i < doc.nodes[array].end; i = doc.nodes[i].end) elements.push_back(i);
  return elements;
}

// Judges failures only. A success passes here, and its value is compared by the caller.
template <class T>
void RequireText(const platform::Result<T>& result) {
  if (!result) Require(!result.error().text.empty(), "a failure has a text");
}

// An answer whose list `name` holds strings: nullopt where it must fail, nothing to say where
// keys repeat (returned as an empty optional inside).
std::optional<std::optional<std::vector<std::string>>> StringList(const std::optional<Document>& doc,
                                                                  const std::string& name) {
  using Expected = std::optional<std::optional<std::vector<std::string>>>;
  if (!doc) return std::nullopt;
  const auto& nodes = doc->nodes;
  // A body of null counts as an answer with nothing in it, so an empty list is due and not a
  // failure.
  if (nodes[0].kind == Kind::Null) return Expected(std::vector<std::string>{});
  if (nodes[0].kind != Kind::Object) return std::nullopt;
  const auto members = Members(*doc, 0);
  // The inner optional is spelled out because a plain std::nullopt would empty the outer one,
  // which means "must fail" instead of "no prediction".
  if (!members) return Expected(std::optional<std::vector<std::string>>());
  std::vector<std::string> list;
  const auto at = Member(*members, name);
  // A missing list and a null one are the same: both give the empty list.
  if (!at || nodes[*at].kind == Kind::Null) return Expected(list);
  if (nodes[*at].kind != Kind::Array) return std::nullopt;
  for (const std::uint32_t e : Elements(*doc, *at)) {
    // A null element fails too: ["a",null] is refused, while CheckLoginFlows skips a null among
    // its flows.
    if (nodes[e].kind != Kind::String) return std::nullopt;
    list.push_back(nodes[e].text);
  }
  return Expected(list);
}

void CheckStringList(const platform::Result<std::vector<std::string>>& read, const std::optional<Document>& doc,
                     const std::string& name) {
  RequireText(read);
  const auto expected = StringList(doc, name);
  if (!expected) {
    Require(!read, "a list answer of the wrong shape fails");
    return;
  }
  // The outer optional is filled and the inner one empty: a key stands twice, so only the check of
  // the failure text applies.
  if (!*expected) return;
  Require(read.has_value() && *read == **expected, "the list is the answer's strings");
}

void CheckLoginFlows(std::string_view body, const std::optional<Document>& doc) {
  const auto read = check::calls::ReadLoginFlowsAnswer(body);
  RequireText(read);
  // Require returns nothing, so returning its call ends the check once the outcome is settled. The
  // later lines can then count on a document being there.
  if (!doc) return Require(!read, "only JSON is read");
  const auto& nodes = doc->nodes;
  if (nodes[0].kind == Kind::Null) return Require(read && read->empty(), "null holds no flows");
  if (nodes[0].kind != Kind::Object) return Require(!read, "the answer is an object");
  const auto members = Members(*doc, 0);
  if (!members) return;
  std::vector<std::string> types;
  const auto flows = Member(*members, "flows");
  if (flows && nodes[*flows].kind != Kind::Null) {
    if (nodes[*flows].kind != Kind::Array) return Require(!read, "\"flows\" is an array");
    for (const std::uint32_t flow : Elements(*doc, *flows)) {
      // A null flow adds no entry, but an object without a type adds an empty one: for
      // "flows":[null,{}] the expected list is a single empty string.
      if (nodes[flow].kind == Kind::Null) continue;
      if (nodes[flow].kind != Kind::Object) return Require(!read, "a flow is an object");
      const auto keys = Members(*doc, flow);
      // One flow with a repeated key leaves the whole answer without a prediction, as its type
      // can't be told from the model.
      if (!keys) return;
      const auto type = Member(*keys, "type");
      // A null type is let through here and becomes an empty string below; a number, bool, array
      // or object makes the whole answer fail.
      if (type && nodes[*type].kind != Kind::Null && nodes[*type].kind != Kind::String) {
        return Require(!read, "a flow's type is a string");
      }
      types.push_back(type && nodes[*type].kind == Kind::String ? nodes[*type].text : std::string());
    }
  }
  Require(read.has_value() && *read == types, "the types are the flows' own");
}

void CheckRoomAlias(std::string_view body, const std::optional<Document>& doc) {
  const auto read = check::calls::ReadRoomAliasAnswer(body);
  RequireText(read);
  if (!doc) return Require(!read, "only JSON is read");
  const auto& nodes = doc->nodes;
  if (nodes[0].kind == Kind::Null) return Require(read && read->empty(), "null holds no room");
  if (nodes[0].kind != Kind::Object) return Require(!read, "the answer is an object");
  const auto members = Members(*doc, 0);
  if (!members) return;
  const auto room = Member(*members, "room_id");
  if (room && nodes[*room].kind != Kind::Null && nodes[*room].kind != Kind::String) {
    return Require(!read, "room_id is a string");
  }
  // A missing room_id, a null one and an empty string all give the empty string, so the reader's
  // result does not tell them apart.
  const std::string expected = room && nodes[*room].kind == Kind::String ? nodes[*room].text : std::string();
  Require(read.has_value() && *read == expected, "the room is the answer's room_id");
}

// A level as the readers take it: an integer of 64 bits, as a number or a string ("+" allowed
// in front of a string's digits); nothing else.
std::optional<std::int64_t> Level(const platform::json::Node& node) {
  // For a number node the text is the number as written, so both kinds go through the same digit
  // loop. The "+" is taken off strings only, since JSON numbers have none.
  std::string_view text = node.text;
  if (node.kind == Kind::String && text.starts_with('+')) text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // Catches texts without digits, such as "", "+" and "-", which would otherwise come out as 0.
  if (text.empty()) return std::nullopt;
  // Counted towards the negative end, which reaches one further.
  std::int64_t value = 0;
  for (const char c : text) {
    // Refuses fractions and exponents as well: 1.0 and 1e3 are JSON numbers but no levels.
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before the multiplication, since signed overflow is undefined. The division rounds
    // towards zero, which makes the limit exact: after -922337203685477580 a digit 8 is accepted
    // and reaches the minimum, while for a digit 9 the limit is -922337203685477579 and the text
    // is refused.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  // 9223372036854775808 without a minus sign is one more than the type holds, and negating the
  // minimum below would overflow.
  if (!negative && value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return negative ? value : -value;
}

void CheckPowerLevels(std::string_view body, const std::optional<Document>& doc) {
  const auto read = check::calls::ReadPowerLevels(body);
  RequireText(read);
  if (!doc) return Require(!read, "only JSON is read");
  const auto& nodes = doc->nodes;
  // Null is no exception here: unlike the other answers, power levels of null must fail.
  if (nodes[0].kind != Kind::Object) return Require(!read, "power levels are an object");
  const auto members = Members(*doc, 0);
  if (!members) return;
  // Starts with the type's own defaults, and keys that are missing or null leave them in place, so
  // the final comparison covers the reader's defaults too.
  check::calls::PowerLevels expected;
  // Returns false where the reader must fail. The target changes only when a level was parsed.
  const auto level = [&](const std::string& key, std::int64_t& target) {
    const auto at = Member(*members, key);
    if (!at || nodes[*at].kind == Kind::Null) return true;
    if (nodes[*at].kind != Kind::Number && nodes[*at].kind != Kind::String) return false;
    const auto value = Level(nodes[*at]);
    if (value) target = *value;
    return value.has_value();
  };
  std::optional<bool> mapped = true;  // nullopt: keys repeat inside a map
  const auto levels = [&](const std::string& key, std::map<std::string, std::int64_t>& target) {
    const auto at = Member(*members, key);
    if (!at || nodes[*at].kind == Kind::Null) return true;
    if (nodes[*at].kind != Kind::Object) return false;
    const auto entries = Members(*doc, *at);
    if (!entries) {
      // Returning true here is no verdict; the empty `mapped` makes the caller drop the
      // prediction.
      mapped = std::nullopt;
      return true;
    }
    for (const auto& [name, value] : *entries) {
      // A null entry is left out of the expected map instead of being entered as 0.
      if (nodes[value].kind == Kind::Null) continue;
      if (nodes[value].kind != Kind::Number && nodes[value].kind != Kind::String) return false;
      const auto parsed = Level(nodes[value]);
      if (!parsed) return false;
      target[name] = *parsed;
    }
    return true;
  };
  // The chain stops at the first failure and leaves `expected` half filled, which does no harm
  // because it is compared only when all four parts went well.
  const bool sound = levels("users", expected.Users) && level("users_default", expected.UsersDefault) &&
                     levels("events", expected.Events) && level("events_default", expected.EventsDefault);
  // This asks whether `mapped` holds a value, not whether that value is true. It has to come
  // before the use of `sound`: after a repeated key the map in `expected` was not filled, and
  // comparing it would report a difference that means nothing.
  if (!mapped) return;
  if (!sound) return Require(!read, "a level that is no 64-bit integer fails");
  Require(read.has_value(), "well-formed power levels are read");
  Require(read->Users == expected.Users && read->Events == expected.Events &&
              read->UsersDefault == expected.UsersDefault && read->EventsDefault == expected.EventsDefault,
          "the levels are the answer's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::optional<Document> doc;
  // The body is parsed once and the document shared by all the checks below; when parsing fails
  // `doc` stays empty, and each model then expects its reader to fail.
  if (auto parsed = platform::json::Parse(body)) doc = std::move(*parsed);
  CheckStringList(check::calls::ReadVersionsAnswer(body), doc, "versions");
  CheckStringList(check::calls::ReadJoinedRoomsAnswer(body), doc, "joined_rooms");
  CheckLoginFlows(body, doc);
  CheckRoomAlias(body, doc);
  CheckPowerLevels(body, doc);
  return 0;
}
