#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "matrix-client/client.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/login.hpp"

namespace testsupport {

inline constexpr std::string_view kLoginPath = "/_matrix/client/r0/login";
inline constexpr std::string_view kLoginOk = R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV"})";

// The bot's password login, taking the answer's credentials.
inline matrixclient::LoginRequest BotLogin() {
  matrixclient::LoginRequest request;
  request.Type = "m.login.password";
  request.Identifier.Type = "m.id.user";
  request.Identifier.User = "bot";
  request.Password = "secret";
  request.StoreCredentials = true;
  return request;
}

inline std::string SomeContent() {
  return matrixclient::ContentJson({"m.text", "Heute", "org.matrix.custom.html", "<b>Heute</b> &amp;"});
}

// Nothing (and a failure recorded) when the client cannot be made: the caller stops there.
inline std::optional<matrixclient::Client> MakeClient(std::string_view url, std::string_view accessToken = "",
                                                      std::chrono::milliseconds timeLimit = std::chrono::seconds(10)) {
  auto client = matrixclient::NewClient(url, "", accessToken, timeLimit);
  if (!client) {
    ADD_FAILURE() << client.error().text;
    return std::nullopt;
  }
  return std::move(*client);
}

// The bot's login against url: "succeeded" or the failure's text.
inline std::string LoginFailure(std::string_view url, std::chrono::milliseconds timeLimit = std::chrono::seconds(10)) {
  auto client = MakeClient(url, "", timeLimit);
  if (!client) return "no client";
  auto answer = matrixclient::Login(*client, BotLogin());
  return answer ? "succeeded" : answer.error().text;
}

}  // namespace testsupport
