// Reading the homeserver's answers: any body gives a Matrix error or none, and a login answer or
// a failure, as a small model of the two records predicts.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support.hpp"
#include "matrix-client/login.hpp"
#include "matrix-client/matrix-error.hpp"
#include "platform/json/json.hpp"

namespace {

using fuzz::Require;
using platform::json::Document;
using platform::json::Kind;

// The members of the object at `object` by key, compared byte for byte as answers are read;
// nullopt when a key stands twice: there the model cannot say which member counts.
std::optional<std::map<std::string, std::uint32_t>> Members(const Document& doc, std::uint32_t object) {
  // Nodes lie flat in document order: a key is followed by its value, and end is the index just
  // past a value's subtree. For {"a":{"b":1},"c":2} the keys of the outer object are nodes 1 and
  // 5; the step from 1 reads nodes[2].end, which is 5, and so skips the inner object.
  const auto& nodes = doc.nodes;
  std::map<std::string, std::uint32_t> members;
  for (std::uint32_t k = object + 1; k < nodes[object].end; k = nodes[k + 1].end) {
    // The map holds the index of the value, not of the key, so callers can look up its kind or
    // text directly.
    if (!members.emplace(nodes[k].text, k + 1).second) return std::nullopt;
  }
  return members;
}

// The kind of member `key`, or Null when it is absent.
Kind KindOf(const Document& doc, const std::map<std::string, std::uint32_t>& members, const std::string& key) {
  const auto it = members.find(key);
  // An explicit null and an absent key become the same result, which is how the model wants
  // optional keys treated.
  return it == members.end() ? Kind::Null : doc.nodes[it->second].kind;
}

std::string TextOf(const Document& doc, const std::map<std::string, std::uint32_t>& members, const std::string& key) {
  // The kind test comes first, so at() is reached only for a key that is present.
  return KindOf(doc, members, key) == Kind::String ? doc.nodes[members.at(key)].text : std::string();
}

void CheckMatrixError(std::string_view body, const std::optional<Document>& doc) {
  // The result is checked both ways: first what a returned error implies about the body, then what
  // the body demands of the result. With a repeated key only the first half applies.
  const auto error = matrixclient::ReadMatrixError(body);
  if (error) {
    Require(doc && doc->nodes[0].kind == Kind::Object, "a Matrix error comes from a JSON object");
    Require(!error->ErrCode.empty(), "a Matrix error has its code");
    Require(fuzz::IsUtf8(error->ErrCode) && fuzz::IsUtf8(error->Err), "a Matrix error is UTF-8");
  }
  if (!doc || doc->nodes[0].kind != Kind::Object) {
    Require(!error, "only a JSON object holds a Matrix error");
    return;
  }
  const auto members = Members(*doc, 0);
  if (!members) return;
  const std::string code = TextOf(*doc, *members, "errcode");
  // An errcode that is absent, null, empty or of another type arrives here as the same empty text,
  // so {"errcode":5} must give no error.
  if (code.empty()) {
    Require(!error, "no Matrix error without a non-empty string errcode");
    return;
  }
  Require(error.has_value() && error->ErrCode == code, "errcode is the Matrix error's code");
  // A badly typed message does not void the error: {"errcode":"M_UNKNOWN","error":7} must still
  // give the code, with an empty message.
  Require(error->Err == TextOf(*doc, *members, "error"), "error is its message, empty unless a string");
}

// Whether a login answer with these members decodes: known keys hold their JSON type or null.
bool LoginDecodes(const Document& doc, const std::map<std::string, std::uint32_t>& members) {
  for (const char* key : {"access_token", "device_id", "user_id"}) {
    const Kind kind = KindOf(doc, members, key);
    if (kind != Kind::Null && kind != Kind::String) return false;
  }
  const Kind wellKnown = KindOf(doc, members, "well_known");
  if (wellKnown == Kind::Null) return true;
  if (wellKnown != Kind::Object) return false;
  const auto servers = Members(doc, members.at("well_known"));
  // Holds because the caller runs Modelled first, which turns away repeated keys on this level and
  // the next.
  Require(servers.has_value(), "modelled only with distinct keys");
  for (const char* key : {"m.homeserver", "m.identity_server"}) {
    const Kind kind = KindOf(doc, *servers, key);
    // Either server may be left out or null without failing the answer; the other one is still
    // checked.
    if (kind == Kind::Null) continue;
    if (kind != Kind::Object) return false;
    const auto server = Members(doc, servers->at(key));
    Require(server.has_value(), "modelled only with distinct keys");
    const Kind baseUrl = KindOf(doc, *server, "base_url");
    if (baseUrl != Kind::Null && baseUrl != Kind::String) return false;
  }
  return true;
}

// Distinct keys on every level the model looks at.
bool Modelled(const Document& doc) {
  const auto members = Members(doc, 0);
  if (!members) return false;
  // A well_known of another type has no keys that could repeat, so the model still applies;
  // LoginDecodes then decides whether that type is accepted.
  if (KindOf(doc, *members, "well_known") != Kind::Object) return true;
  const auto servers = Members(doc, members->at("well_known"));
  if (!servers) return false;
  for (const char* key : {"m.homeserver", "m.identity_server"}) {
    if (KindOf(doc, *servers, key) == Kind::Object && !Members(doc, servers->at(key))) return false;
  }
  return true;
}

void CheckLoginAnswer(std::string_view body, const std::optional<Document>& doc) {
  const auto answer = matrixclient::ReadLoginAnswer(body);
  if (!answer) {
    Require(!answer.error().text.empty(), "a failure has a text");
  } else {
    Require(doc && doc->nodes[0].kind == Kind::Object, "a login answer is a JSON object");
    Require(fuzz::IsUtf8(answer->AccessToken) && fuzz::IsUtf8(answer->DeviceId) && fuzz::IsUtf8(answer->UserId),
            "credentials are UTF-8");
  }
  if (!doc || doc->nodes[0].kind != Kind::Object) {
    Require(!answer, "only a JSON object is a login answer");
    return;
  }
  // Must stand before the two steps below: the map is dereferenced without a test, and
  // LoginDecodes requires distinct keys.
  if (!Modelled(*doc)) return;
  const auto members = *Members(*doc, 0);
  if (!LoginDecodes(*doc, members)) {
    Require(!answer, "a known key of the wrong type fails the answer");
    return;
  }
  Require(answer.has_value(), "an answer with well-typed keys decodes");
  // Absent or null credentials count as empty strings, so the body {} must decode, with all three
  // empty.
  Require(answer->AccessToken == TextOf(*doc, members, "access_token") &&
              answer->DeviceId == TextOf(*doc, members, "device_id") &&
              answer->UserId == TextOf(*doc, members, "user_id"),
          "the credentials are the answer's strings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::optional<Document> doc;
  // A body that does not parse leaves doc empty, and both checks then demand that their reader
  // finds nothing in it. They share this one parse as their reference.
  if (auto parsed = platform::json::Parse(body)) doc = std::move(*parsed);
  CheckMatrixError(body, doc);
  CheckLoginAnswer(body, doc);
  return 0;
}
