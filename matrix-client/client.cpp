/*
 * Turns the caller's strings into a ready client in two fallible steps, the URL parse and then the
 * session; the first failure is returned unchanged, so no half-built client gets out.
 */
#include "matrix-client/client.hpp"

namespace matrixclient {

platform::Result<Client> NewClient(std::string_view homeserverUrl, std::string_view userId,
                                   std::string_view accessToken, std::chrono::milliseconds timeLimit) {
  auto url = platform::url::ParseWithDefaultScheme(homeserverUrl, "https");
  if (!url) return std::unexpected(std::move(url.error()));
  auto http = platform::http::Session::Create(timeLimit);
  if (!http) return std::unexpected(std::move(http.error()));
  // Url and session are moved, while the string views are copied into owned strings.
  return Client{
      .HomeserverUrl = std::move(*url),
      .Prefix = {"_matrix", "client", "r0"},
      .UserId = std::string(userId),
      .DeviceId = "",
      .AccessToken = std::string(accessToken),
      .UserAgent = "quorvel-bot/" QUORVEL_VERSION,
      .Http = std::move(*http),
      .TxnCounter = 0,
  };
}

}  // namespace matrixclient
