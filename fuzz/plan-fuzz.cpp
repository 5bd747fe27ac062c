// Plan arguments: the input is tried as a plan argument itself (the base64 layer) and as the JSON
// text inside one (the record layer), and the records found are checked against a small model.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "platform/base64/base64.hpp"
#include "platform/json/json.hpp"

namespace {

using fuzz::Require;
using matrixbot::Representation;
using platform::json::Kind;

constexpr std::string_view kKeys[] = {"hour", "class", "representative", "teacher", "subject", "room", "note"};

constexpr std::string Representation::*kMembers[] = {
    &Representation::Hour,    &Representation::Class,   &Representation::Representative,
    &Representation::Teacher, &Representation::Subject, &Representation::Room,
    &Representation::Note};

// Exact match, or ASCII case ignored with U+017F standing for "s".
std::optional<std::size_t> FieldNamed(std::string_view key) {
  std::string folded;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key.substr(i, 2) == "\xC5\xBF") {
      folded += 's';
      ++i;
    } else {
      const char c = key[i];
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
  }
  for (std::size_t f = 0; f < std::size(kKeys); ++f) {
    if (key == kKeys[f] || folded == kKeys[f]) return f;
  }
  return std::nullopt;
}

// What the records of a well-formed JSON text must be; nullopt when a type mismatch is due.
std::optional<std::vector<Representation>> ExpectedRecords(const platform::json::Document& doc) {
  const auto& nodes = doc.nodes;
  std::vector<Representation> records;
  bool mismatch = false;
  if (nodes[0].kind == Kind::Null) return records;
  if (nodes[0].kind != Kind::Array) return std::nullopt;
  for (std::size_t j = 1; j < nodes[0].end; j = nodes[j].end) {
    Representation& entity = records.emplace_back();
    if (nodes[j].kind == Kind::Null) continue;
    if (nodes[j].kind != Kind::Object) {
      mismatch = true;
      continue;
    }
    for (std::size_t k = j + 1; k < nodes[j].end; k = nodes[k + 1].end) {
      const auto field = FieldNamed(nodes[k].text);
      if (!field) continue;
      const auto& value = nodes[k + 1];
      if (value.kind == Kind::String) {
        entity.*kMembers[*field] = value.text;
      } else if (value.kind != Kind::Null) {
        mismatch = true;
      }
    }
  }
  if (mismatch) return std::nullopt;
  return records;
}

std::string RecordsJson(const std::vector<Representation>& records) {
  std::string json = "[";
  for (const Representation& entity : records) {
    if (json.size() > 1) json += ',';
    platform::json::Writer writer;
    writer.BeginObject();
    for (std::size_t f = 0; f < std::size(kKeys); ++f) {
      writer.Key(kKeys[f]);
      writer.String(entity.*kMembers[f]);
    }
    writer.EndObject();
    json += writer.Text();
  }
  return json + "]";
}

// The outcome of decoding a plan argument whose base64 layer gave `json`.
void CheckRecordLayer(const platform::Result<std::vector<Representation>>& result, std::string_view json) {
  const auto doc = platform::json::Parse(json);
  if (!doc) {
    Require(!result && result.error().text == doc.error().text, "a JSON syntax error is the reader's error");
    return;
  }
  const auto expected = ExpectedRecords(*doc);
  if (!expected) {
    Require(!result && !result.error().text.empty(), "a type mismatch fails the decoding");
    return;
  }
  Require(result.has_value(), "well-typed records decode");
  Require(*result == *expected, "the records are the model's");
  for (const Representation& entity : *result) {
    for (auto member : kMembers) Require(fuzz::IsUtf8(entity.*member), "fields are UTF-8");
  }
  // Written back and encoded again, the records come back unchanged.
  const auto again = matrixbot::Base64DecodeAndUnmarshal(fuzz::Base64Encode(RecordsJson(*result)));
  Require(again.has_value() && *again == *result, "records survive writing and reading");
}

// Every 76 characters and at the end, alternating LF and CR LF.
std::string Wrapped(std::string_view base64) {
  std::string out;
  bool crlf = false;
  for (std::size_t i = 0; i < base64.size(); i += 76) {
    out.append(base64.substr(i, 76));
    out += crlf ? "\r\n" : "\n";
    crlf = !crlf;
  }
  return out;
}

bool SameOutcome(const platform::Result<std::vector<Representation>>& a,
                 const platform::Result<std::vector<Representation>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return a ? *a == *b : a.error().text == b.error().text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as a plan argument.
  const auto bytes = platform::base64::Decode(input);
  const auto reference = fuzz::Base64Decode(input);
  Require(bytes.has_value() == reference.has_value(), "the base64 decoder accepts what the reference accepts");
  const auto direct = matrixbot::Base64DecodeAndUnmarshal(input);
  if (bytes) {
    Require(*bytes == *reference, "the base64 decoder gives the reference's bytes");
    CheckRecordLayer(direct, *bytes);
  } else {
    Require(!bytes.error().text.empty(), "a base64 error has a text");
    Require(!direct && direct.error().text == bytes.error().text, "a base64 error is the decoder's error");
  }

  // The input as the JSON text inside a plan argument, on one line and wrapped.
  const std::string encoded = fuzz::Base64Encode(input);
  const auto decoded = platform::base64::Decode(encoded);
  Require(decoded.has_value() && *decoded == input, "base64 of any bytes decodes to them");
  const auto records = matrixbot::Base64DecodeAndUnmarshal(encoded);
  CheckRecordLayer(records, input);
  Require(SameOutcome(records, matrixbot::Base64DecodeAndUnmarshal(Wrapped(encoded))), "line breaks change nothing");
  return 0;
}
