#include "matrix-client/logout.hpp"

#include "matrix-client/request.hpp"

namespace matrixclient {

platform::Result<void> Logout(Client& client) {
  // An empty object rather than no body: a POST without a length is refused by some proxies.
  auto answer = Perform(client, {.method = "POST", .segments = {"logout"}, .body = "{}"}, kLogoutTimeLimit);
  if (!answer) return std::unexpected(std::move(answer.error()));
  client.AccessToken.clear();
  client.DeviceId.clear();
  return {};
}

}  // namespace matrixclient
