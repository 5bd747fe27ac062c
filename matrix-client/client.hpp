#pragma once

// The homeserver client: one HTTP request per Client-Server API call.

#include <chrono>
#include <string>
#include <string_view>

#include "matrix-client/content.hpp"
#include "platform/error.hpp"

namespace matrixclient {

inline constexpr std::chrono::seconds kRequestTimeLimit{180};

// Movable; owns its HTTP handle. (The client module completes this record.)
struct Client {
  std::string AccessToken;
};

platform::Result<Client> NewClient(std::string_view homeserverUrl, std::string_view userId,
                                   std::string_view accessToken,
                                   std::chrono::milliseconds timeLimit = kRequestTimeLimit);

struct UserIdentifier {
  std::string Type;  // "type"
  std::string User;  // "user"
  std::string Medium, Address, Country, Phone;
};

struct LoginRequest {
  std::string Type;  // "type"
  UserIdentifier Identifier;
  std::string Password;
  std::string Token;
  std::string DeviceId;
  std::string InitialDeviceDisplayName;
  bool StoreCredentials = false;     // never serialised
  bool StoreHomeserverUrl = false;   // never serialised
};

struct LoginAnswer {
  std::string AccessToken, DeviceId, UserId;
};

struct SendAnswer {
  std::string EventId;  // "event_id"
};

platform::Result<LoginAnswer> Login(Client& client, const LoginRequest& request);

platform::Result<SendAnswer> SendMessageEvent(Client& client, std::string_view roomId,
                                              std::string_view eventType, const MessageContent& content);

}  // namespace matrixclient
