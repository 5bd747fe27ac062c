#include "matrix-client/logout.hpp"

#include "matrix-client/request.hpp"

namespace matrixclient {

platform::Result<void> Logout(Client& client) {
  // An empty object rather than no body: a POST without a length is refused by some proxies.
  auto body = Perform(client, {.method = "POST", .segments = {"logout"}, .body = "{}"}, kLogoutTimeLimit);
  if (!body) return std::unexpected(std::move(body.error()));
  client.AccessToken.clear();
  client.DeviceId.clear();
  return {};
}

}  // namespace matrixclient
