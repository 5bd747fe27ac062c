#pragma once

// Ending the login: the homeserver deletes the device and its access token.

#include "matrix-client/client.hpp"

namespace matrixclient {

// POST logout with the client's access token, which is then cleared; on a failure the client
// keeps it, since the device may still exist.
platform::Result<void> Logout(Client& client);

}  // namespace matrixclient
