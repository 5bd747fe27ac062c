/*
 * Builds the login request field by field, with the configured user as an identifier of type
 * "m.id.user" beside the password.
 */
#include "matrix-bot/login-request.hpp"

namespace matrixbot {

matrixclient::LoginRequest BotLoginRequest(const config::Bot& bot) {
  matrixclient::LoginRequest login;
  login.Type = "m.login.password";
  login.Identifier.Type = "m.id.user";
  login.Identifier.User = bot.User;
  login.Password = bot.Password;
  login.StoreCredentials = true;
  login.StoreHomeserverUrl = false;
  return login;
}

}  // namespace matrixbot
