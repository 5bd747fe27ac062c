/*
 * Asks a host for its well-known document and takes the homeserver's base URL out of it.
 * GetWellKnownBaseUrl changes the client's URL and prefix for the length of one Perform, which is
 * given ReadWellKnownAnswer to read the body. Until both are put back, the client must not be used
 * for another request.
 */
#include "check/calls/well-known.hpp"

#include <utility>

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace check::calls {

platform::Result<std::string> ReadWellKnownAnswer(std::string_view body) {
  using platform::json::Value;
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  // Stays empty when either key is missing, which the caller gets as a success with an empty
  // string, not as a failure.
  std::string baseUrl;
  auto read = platform::json::ReadObject(*top, "well-known answer", [&](std::string_view key, const Value& value) {
    if (key != "m.homeserver") return platform::Result<void>();
    return platform::json::ReadObject(value, "\"m.homeserver\"", [&](std::string_view inner, const Value& v) {
      return inner == "base_url" ? platform::json::ReadString(v, "\"m.homeserver.base_url\"", baseUrl)
                                 : platform::Result<void>();
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return baseUrl;
}

platform::Result<std::string> GetWellKnownBaseUrl(matrixclient::Client& client) {
  // The file lies at the host's root: no base path, query or path prefix; put back afterwards.
  platform::url::Url root = client.HomeserverUrl;
  root.path.clear();
  root.query.clear();
  root.hasQuery = false;
  platform::url::Url configured = std::exchange(client.HomeserverUrl, std::move(root));
  std::vector<std::string> prefix = std::exchange(client.Prefix, {});
  auto baseUrl = matrixclient::Perform(
      client, {.method = "GET", .segments = {".well-known", "matrix", "client"}, .body = std::nullopt},
      ReadWellKnownAnswer);
  // Put back before the result is returned, so a request that ends in an error leaves the client
  // restored as well.
  client.HomeserverUrl = std::move(configured);
  client.Prefix = std::move(prefix);
  return baseUrl;
}

}  // namespace check::calls
