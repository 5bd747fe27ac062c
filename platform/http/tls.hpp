#pragma once

#include <boost/asio/ssl/context.hpp>

#include <expected>
#include <string>

#include "platform/http/target.hpp"

namespace platform::http {

// Peers are always verified: against the certificates of SSL_CERT_FILE when set, and those of the
// hashed directory SSL_CERT_DIR, else of the system's hashed directory. From a directory only the
// certificates a chain needs are read (loading the whole bundle costs tens of milliseconds).
std::expected<boost::asio::ssl::context, std::string> MakeTlsContext();

// Server name indication and the name (or address) the certificate must carry.
bool ExpectPeer(SSL* ssl, const Target& target);

// Why a handshake failed: the verification error when there was one, else the TLS error.
std::string HandshakeError(SSL* ssl, const std::string& tlsError);

}  // namespace platform::http
