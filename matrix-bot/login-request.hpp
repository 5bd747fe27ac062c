#pragma once

#include "matrix-client/client.hpp"
#include "modules/config/config.hpp"

namespace matrixbot {

// The password login of a run: the configured user and password, the credentials kept in the
// client, the homeserver URL left as configured.
matrixclient::LoginRequest BotLoginRequest(const config::Bot& bot);

}  // namespace matrixbot
