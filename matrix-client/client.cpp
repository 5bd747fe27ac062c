#include "matrix-client/client.hpp"

namespace matrixclient {

platform::Result<Client> NewClient(std::string_view, std::string_view, std::string_view, std::chrono::milliseconds) {
  return platform::Fail("homeserver client not built yet");
}

platform::Result<LoginAnswer> Login(Client&, const LoginRequest&) { return platform::Fail("not built yet"); }

platform::Result<SendAnswer> SendMessageEvent(Client&, std::string_view, std::string_view, const MessageContent&) {
  return platform::Fail("not built yet");
}

}  // namespace matrixclient
