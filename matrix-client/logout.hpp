#pragma once

// Ending the login: the homeserver deletes the device and its access token.

#include <chrono>

#include "matrix-client/client.hpp"

namespace matrixclient {

// The whole logout, connecting included, whatever the client's per-request limit: a slow or
// silent homeserver holds up the end of a run by no more than this.
inline constexpr std::chrono::seconds kLogoutTimeLimit{10};

// POST logout with the client's access token, which is then cleared; on a failure the client
// keeps it, since the device may still exist.
platform::Result<void> Logout(Client& client);

}  // namespace matrixclient
