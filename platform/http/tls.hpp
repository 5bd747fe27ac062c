#pragma once

#include <boost/asio/ssl/context.hpp>
#include <expected>
#include <string>

#include "platform/error.hpp"
#include "platform/http/target.hpp"

namespace platform::http {

// Peers are always verified: against the certificates of SSL_CERT_FILE when set, and those of the
// hashed directory SSL_CERT_DIR, else of the system's hashed directory; with neither variable set,
// against the system's roots (DefaultRoots).
// Only the certificates a chain needs are decoded, from a directory as from a bundle file
// (decoding a whole system bundle costs tens of milliseconds).
platform::Result<boost::asio::ssl::context> MakeTlsContext();

// The system's roots: its hashed directory when that holds hashed entries (names like
// "1a2b3c4d.0"), else its bundle file, which some systems have in place of the directory.
struct Roots {
  std::string file;  // empty, or the one to load
  std::string dir;   // empty, or the one to look roots up in
};
Roots DefaultRoots(const std::string& dir, const std::string& file);

// Server name indication and the name (or address) the certificate must carry.
bool ExpectPeer(SSL* ssl, const Target& target);

// Why a handshake failed: the verification error when there was one, else the TLS error.
std::string HandshakeError(SSL* ssl, const std::string& tlsError);

// Whether the handshake failed on the peer's certificate.
bool PeerNotVerified(SSL* ssl);

}  // namespace platform::http
