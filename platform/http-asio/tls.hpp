#pragma once

#include <boost/asio/ssl/context.hpp>

#include <expected>
#include <string>

#include "platform/http-asio/target.hpp"

namespace platform::http {

// Peers are always verified: against SSL_CERT_FILE and SSL_CERT_DIR when set, else against the
// system's hashed certificate directory, from which only the certificates a chain needs are read
// (loading the whole bundle costs tens of milliseconds per process).
std::expected<boost::asio::ssl::context, std::string> MakeTlsContext();

// Server name indication and the name (or address) the certificate must carry.
bool ExpectPeer(SSL* ssl, const Target& target);

// Why a handshake failed: the verification error when there was one, else the TLS error.
std::string HandshakeError(SSL* ssl, const std::string& tlsError);

}  // namespace platform::http
