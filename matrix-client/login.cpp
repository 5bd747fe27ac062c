#include "matrix-client/login.hpp"

#include "matrix-client/answer.hpp"
#include "matrix-client/request.hpp"

namespace matrixclient {
namespace {

using platform::json::Document;
using platform::json::Kind;
using platform::json::KeyMatches;

void OptionalString(platform::json::Writer& writer, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  writer.Key(key);
  writer.String(value);
}

// An object member: null leaves target as it was, another kind than object fails.
template <class Read>
platform::Result<void> ReadObject(const Document& document, std::uint32_t value, std::string_view name, Read&& read) {
  const Kind kind = document.nodes[value].kind;
  if (kind == Kind::Null) return {};
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "\"" + std::string(name) + "\"", "object"));
  return ForEachMember(document, value, read);
}

platform::Result<void> ReadServerInformation(const Document& document, std::uint32_t value, const std::string& name,
                                             ServerInformation& target) {
  return ReadObject(document, value, name, [&](std::string_view key, std::uint32_t member) -> platform::Result<void> {
    if (KeyMatches(key, "base_url")) return ReadString(document, member, name + ".base_url", target.BaseUrl);
    return {};
  });
}

platform::Result<void> ReadWellKnown(const Document& document, std::uint32_t value, WellKnownInformation& target) {
  return ReadObject(document, value, "well_known", [&](std::string_view key, std::uint32_t member) -> platform::Result<void> {
    if (KeyMatches(key, "m.homeserver"))
      return ReadServerInformation(document, member, "well_known.m.homeserver", target.Homeserver);
    if (KeyMatches(key, "m.identity_server"))
      return ReadServerInformation(document, member, "well_known.m.identity_server", target.IdentityServer);
    return {};
  });
}

}  // namespace

std::string LoginRequestJson(const LoginRequest& request) {
  platform::json::Writer writer;
  writer.BeginObject();
  writer.Key("type");
  writer.String(request.Type);
  writer.Key("identifier");
  writer.BeginObject();
  writer.Key("type");
  writer.String(request.Identifier.Type);
  OptionalString(writer, "user", request.Identifier.User);
  OptionalString(writer, "medium", request.Identifier.Medium);
  OptionalString(writer, "address", request.Identifier.Address);
  OptionalString(writer, "country", request.Identifier.Country);
  OptionalString(writer, "phone", request.Identifier.Phone);
  writer.EndObject();
  OptionalString(writer, "password", request.Password);
  OptionalString(writer, "token", request.Token);
  OptionalString(writer, "device_id", request.DeviceId);
  OptionalString(writer, "initial_device_display_name", request.InitialDeviceDisplayName);
  writer.EndObject();
  return writer.Take();
}

platform::Result<LoginAnswer> ReadLoginAnswer(std::string_view body) {
  auto document = platform::json::Parse(body);
  if (!document) return std::unexpected(std::move(document.error()));
  const Kind kind = document->nodes[0].kind;
  if (kind == Kind::Null) return platform::Fail("login answer is null");
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "login answer", "object"));

  LoginAnswer answer;
  auto read = ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    if (KeyMatches(key, "access_token")) return ReadString(*document, value, "access_token", answer.AccessToken);
    if (KeyMatches(key, "device_id")) return ReadString(*document, value, "device_id", answer.DeviceId);
    if (KeyMatches(key, "user_id")) return ReadString(*document, value, "user_id", answer.UserId);
    if (KeyMatches(key, "well_known")) return ReadWellKnown(*document, value, answer.WellKnown);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return answer;
}

platform::Result<LoginAnswer> Login(Client& client, const LoginRequest& request) {
  auto body = Perform(client, "POST", {"login"}, LoginRequestJson(request));
  if (!body) return std::unexpected(std::move(body.error()));
  auto answer = ReadLoginAnswer(*body);
  if (!answer) return platform::Fail("failed to unmarshal response body: " + answer.error().text);

  if (request.StoreCredentials) {
    client.DeviceId = answer->DeviceId;
    client.AccessToken = answer->AccessToken;
    client.UserId = answer->UserId;
  }
  if (request.StoreHomeserverUrl && !answer->WellKnown.Homeserver.BaseUrl.empty()) {
    auto url = platform::url::ParseWithDefaultScheme(answer->WellKnown.Homeserver.BaseUrl, "https");
    if (!url) return platform::Fail("failed to read the homeserver URL of the login answer: " + url.error().text);
    client.HomeserverUrl = std::move(*url);
  }
  return answer;
}

}  // namespace matrixclient
