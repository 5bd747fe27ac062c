#include "platform/http/tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>

namespace platform::http {
namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::expected<boost::asio::ssl::context, std::string> MakeTlsContext() {
  namespace ssl = boost::asio::ssl;
  // The process ends soon after its one run: freeing OpenSSL's tables at exit is 6% of a run's
  // instructions and frees nothing anyone needs.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  ssl::context context(ssl::context::tls_client);
  context.set_verify_mode(ssl::verify_peer);
  boost::system::error_code error;
  const char* file = Env("SSL_CERT_FILE");
  const char* dir = Env("SSL_CERT_DIR");
  if (file != nullptr && context.load_verify_file(file, error)) {
    return std::unexpected("loading the certificates of SSL_CERT_FILE \"" + std::string(file) + "\": " +
                           error.message());
  }
  const std::string path = dir != nullptr ? dir : X509_get_default_cert_dir();
  if (context.add_verify_path(path, error)) {
    return std::unexpected("using the certificate directory \"" + path + "\": " + error.message());
  }
  return context;
}

bool ExpectPeer(SSL* ssl, const Target& target) {
  if (target.ipLiteral) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host.c_str()) == 1;
  // The name must stand in subjectAltName: a subject's common name is not a host name.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  return SSL_set_tlsext_host_name(ssl, target.host.c_str()) == 1 && SSL_set1_host(ssl, target.host.c_str()) == 1;
}

std::string HandshakeError(SSL* ssl, const std::string& tlsError) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  }
  return tlsError;
}

}  // namespace platform::http
