/*
 * Performs the password login and moves its result into the client. Login builds the body with
 * LoginRequestJson, posts it, has ReadLoginAnswer check and read the reply, and then stores
 * credentials and homeserver URL as far as the request's flags ask for it. The readers fill their
 * targets in place, member by member, so keys missing from the answer leave empty strings.
 */
#include "matrix-client/login.hpp"

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace matrixclient {
namespace {

using platform::json::Kind;
using platform::json::Value;

// Empty counts as absent here, so an optional text cannot be sent as "".
void OptionalString(platform::json::Writer& writer, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  writer.Key(key);
  writer.String(value);
}

// Sets the target only when "base_url" occurs. The two descriptions go into error texts and carry
// their full path and quotes already.
platform::Result<void> ReadServerInformation(const Value& value, std::string_view what, std::string_view baseUrlWhat,
                                             ServerInformation& target) {
  return ReadObject(value, what, [&](std::string_view key, const Value& member) -> platform::Result<void> {
    if (key == "base_url") return ReadString(member, baseUrlWhat, target.BaseUrl);
    return {};
  });
}

// Writes into what an earlier "well_known" may have filled: a second one with only "m.homeserver"
// replaces that URL and keeps the identity server's.
platform::Result<void> ReadWellKnown(const Value& value, WellKnownInformation& target) {
  return ReadObject(value, "\"well_known\"", [&](std::string_view key, const Value& member) -> platform::Result<void> {
    if (key == "m.homeserver")
      return ReadServerInformation(member, "\"well_known.m.homeserver\"", "\"well_known.m.homeserver.base_url\"",
                                   target.Homeserver);
    if (key == "m.identity_server")
      return ReadServerInformation(member, "\"well_known.m.identity_server\"",
                                   "\"well_known.m.identity_server.base_url\"", target.IdentityServer);
    return {};
  });
}

}  // namespace

// Both "type" keys are written even when empty, unlike the optional texts. The Store flags are
// left out because they concern only the client.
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
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  const Kind kind = top->kind();
  // Tested before the object check so that null gets its own message instead of a type mismatch.
  if (kind == Kind::Null) return platform::Fail("login answer is null");
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "login answer", "object"));

  LoginAnswer answer;
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    if (key == "access_token") return ReadString(value, "\"access_token\"", answer.AccessToken);
    if (key == "device_id") return ReadString(value, "\"device_id\"", answer.DeviceId);
    if (key == "user_id") return ReadString(value, "\"user_id\"", answer.UserId);
    if (key == "well_known") return ReadWellKnown(value, answer.WellKnown);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return answer;
}

platform::Result<LoginAnswer> Login(Client& client, const LoginRequest& request) {
  auto response = Perform(client, {.method = "POST", .segments = {"login"}, .body = LoginRequestJson(request)});
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ReadLoginAnswer(response->body);
  if (!answer) return std::unexpected(UnmarshalFailure(response->status, answer.error()));

  // All three are replaced together, so an answer of {"access_token":"tok"} also empties the
  // client's DeviceId and UserId.
  if (request.StoreCredentials) {
    client.DeviceId = answer->DeviceId;
    client.AccessToken = answer->AccessToken;
    client.UserId = answer->UserId;
  }
  // An answer without a homeserver URL is no error and leaves the client's current one in use.
  if (request.StoreHomeserverUrl && !answer->WellKnown.Homeserver.BaseUrl.empty()) {
    auto url = platform::url::ParseWithDefaultScheme(answer->WellKnown.Homeserver.BaseUrl, "https");
    // The client's URL is assigned only after parsing succeeds, so a failure keeps the old one,
    // while credentials stored above stay.
    if (!url) {
      return std::unexpected(
          platform::Error{.text = "failed to read the homeserver URL of the login answer: " + url.error().text,
                          .kind = platform::Kind::NotDecoded,
                          .status = response->status});
    }
    client.HomeserverUrl = std::move(*url);
  }
  return answer;
}

}  // namespace matrixclient
