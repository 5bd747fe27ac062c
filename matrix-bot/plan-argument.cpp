#include <optional>

#include "matrix-bot/matrix-bot.hpp"
#include "platform/base64/base64.hpp"
#include "platform/json/json.hpp"

namespace matrixbot {
namespace {

using platform::json::Kind;
using platform::json::KindName;
using platform::json::Node;

struct Field {
  std::string_view key;
  std::string Representation::*member;
};

constexpr Field kFields[] = {
    {"hour", &Representation::Hour},
    {"class", &Representation::Class},
    {"representative", &Representation::Representative},
    {"teacher", &Representation::Teacher},
    {"subject", &Representation::Subject},
    {"room", &Representation::Room},
    {"note", &Representation::Note},
};

const Field* FieldFor(std::string_view key) {
  for (const Field& field : kFields) {
    if (platform::json::KeyMatches(key, field.key)) return &field;
  }
  return nullptr;
}

// What fits is kept even after a mismatch; only the first mismatch is reported.
struct Decoded {
  std::vector<Representation> representation;
  std::optional<platform::Error> mismatch;

  void Mismatch(std::string text) {
    if (!mismatch) mismatch = platform::Error{std::move(text)};
  }
};

Decoded DecodeRecords(platform::json::Document document) {
  Decoded decoded;
  std::vector<Node>& nodes = document.nodes;
  const Node& top = nodes[0];
  if (top.kind == Kind::Null) return decoded;
  if (top.kind != Kind::Array) {
    decoded.Mismatch("json: cannot unmarshal " + std::string(KindName(top.kind)) +
                     " into value of type []Representation");
    return decoded;
  }
  for (std::uint32_t j = 1; j < top.end; j = nodes[j].end) {
    Representation& entity = decoded.representation.emplace_back();
    const Node& element = nodes[j];
    if (element.kind == Kind::Null) continue;
    if (element.kind != Kind::Object) {
      decoded.Mismatch("json: cannot unmarshal " + std::string(KindName(element.kind)) +
                       " into value of type Representation");
      continue;
    }
    for (std::uint32_t k = j + 1; k < element.end; k = nodes[k + 1].end) {
      const Field* field = FieldFor(nodes[k].text);
      if (field == nullptr) continue;
      Node& value = nodes[k + 1];
      if (value.kind == Kind::String) {
        entity.*field->member = std::move(value.text);
      } else if (value.kind != Kind::Null) {
        decoded.Mismatch("json: cannot unmarshal " + std::string(KindName(value.kind)) + " into field Representation." +
                         std::string(field->key) + " of type string");
      }
    }
  }
  return decoded;
}

}  // namespace

bool IsNoPlanMarker(std::string_view argument) { return argument == "-"; }

platform::Result<std::vector<Representation>> Base64DecodeAndUnmarshal(std::string_view base64Encoded) {
  auto bytes = platform::base64::Decode(base64Encoded);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto document = platform::json::Parse(*bytes);
  if (!document) return std::unexpected(std::move(document.error()));
  Decoded decoded = DecodeRecords(std::move(*document));
  // The caller disregards the records whenever there is an error.
  if (decoded.mismatch) return std::unexpected(std::move(*decoded.mismatch));
  return std::move(decoded.representation);
}

}  // namespace matrixbot
