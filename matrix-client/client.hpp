#pragma once

// The homeserver client: one HTTP request per Client-Server API call.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/content.hpp"
#include "platform/error.hpp"
#include "platform/http/http.hpp"
#include "platform/url/url.hpp"

namespace matrixclient {

inline constexpr std::chrono::seconds kRequestTimeLimit{180};

// Movable; owns its HTTP session, whose connection the login leaves open for the send.
struct Client {
  platform::url::Url HomeserverUrl;
  std::vector<std::string> Prefix;  // "_matrix", "client", "r0": before every call's own segments
  std::string UserId;
  std::string DeviceId;
  std::string AccessToken;
  std::string UserAgent;
  platform::http::Session Http;
  std::int32_t TxnCounter = 0;  // advanced atomically (std::atomic_ref) so the record stays movable
};

// Does no network access; an empty scheme becomes https.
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
  bool StoreCredentials = false;    // never serialised
  bool StoreHomeserverUrl = false;  // never serialised
};

struct ServerInformation {
  std::string BaseUrl;  // "base_url"
};

struct WellKnownInformation {
  ServerInformation Homeserver;      // "m.homeserver"
  ServerInformation IdentityServer;  // "m.identity_server"
};

struct LoginAnswer {
  std::string AccessToken, DeviceId, UserId;
  WellKnownInformation WellKnown;  // "well_known"
};

struct SendAnswer {
  std::string EventId;  // "event_id"
};

// With StoreCredentials the client takes the answer's device ID, access token and user ID;
// with StoreHomeserverUrl also the answer's homeserver base URL, when it names one.
platform::Result<LoginAnswer> Login(Client& client, const LoginRequest& request);

// contentJson is the event's content as written by ContentJson or MessageContentJson; taken by
// value so that the largest messages go out without a copy.
platform::Result<SendAnswer> SendMessageEvent(Client& client, std::string_view roomId, std::string_view eventType,
                                              std::string contentJson);

}  // namespace matrixclient
