#include "platform/http/tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/http/trust-bundle.hpp"
#include "platform/text/text.hpp"

namespace platform::http {
namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// "1a2b3c4d.0" and so on: a certificate by its subject's hash, as OpenSSL looks it up.
bool IsHashedEntry(std::string_view name) {
  return name.size() >= 10 && name[8] == '.' && std::all_of(name.begin(), name.begin() + 8, text::IsHexDigit) &&
         std::all_of(name.begin() + 9, name.end(), text::IsAsciiDigit);
}

bool HoldsHashedEntries(const std::string& dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
    if (IsHashedEntry(entry->path().filename().native())) return true;
  }
  return false;
}

// A bundle file, read lazily where it can be; `named` says which file it is in a failure.
platform::Result<void> LoadBundle(boost::asio::ssl::context& context, const std::string& file,
                                  const std::string& named) {
  const std::string what = "loading the certificates of " + named + ": ";
  auto lazy = AddBundleFile(SSL_CTX_get_cert_store(context.native_handle()), file);
  if (!lazy) return platform::Fail(platform::Kind::FileNotRead, what + lazy.error());
  boost::system::error_code error;
  if (!*lazy && context.load_verify_file(file, error)) {
    return platform::Fail(platform::Kind::Certificates, what + error.message());
  }
  return {};
}

}  // namespace

Roots DefaultRoots(const std::string& dir, const std::string& file) {
  if (HoldsHashedEntries(dir)) return Roots{"", dir};
  return Roots{file, ""};
}

platform::Result<boost::asio::ssl::context> MakeTlsContext() {
  namespace ssl = boost::asio::ssl;
  // The process ends soon after its one run: freeing OpenSSL's tables at exit is 6% of a run's
  // instructions and frees nothing anyone needs.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  ssl::context context(ssl::context::tls_client);
  context.set_verify_mode(ssl::verify_peer);
  boost::system::error_code error;
  const char* file = Env("SSL_CERT_FILE");
  const char* dir = Env("SSL_CERT_DIR");
  if (file == nullptr && dir == nullptr) {
    const Roots roots = DefaultRoots(X509_get_default_cert_dir(), X509_get_default_cert_file());
    // A system without either has no roots: every peer then fails verification.
    if (!roots.file.empty() && std::filesystem::exists(roots.file)) {
      if (auto loaded = LoadBundle(context, roots.file, "\"" + roots.file + "\""); !loaded) {
        return std::unexpected(loaded.error());
      }
    }
    if (!roots.dir.empty() && context.add_verify_path(roots.dir, error)) {
      return platform::Fail(platform::Kind::Certificates,
                            "using the certificate directory \"" + roots.dir + "\": " + error.message());
    }
    return context;
  }
  if (file != nullptr) {
    if (auto loaded = LoadBundle(context, file, "SSL_CERT_FILE \"" + std::string(file) + "\""); !loaded) {
      return std::unexpected(loaded.error());
    }
  }
  const std::string path = dir != nullptr ? dir : X509_get_default_cert_dir();
  if (context.add_verify_path(path, error)) {
    return platform::Fail(platform::Kind::Certificates,
                          "using the certificate directory \"" + path + "\": " + error.message());
  }
  return context;
}

bool ExpectPeer(SSL* ssl, const Target& target) {
  if (target.ipLiteral) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host.c_str()) == 1;
  // The name must stand in subjectAltName: a subject's common name is not a host name.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  return SSL_set_tlsext_host_name(ssl, target.host.c_str()) == 1 && SSL_set1_host(ssl, target.host.c_str()) == 1;
}

bool PeerNotVerified(SSL* ssl) { return SSL_get_verify_result(ssl) != X509_V_OK; }

std::string HandshakeError(SSL* ssl, const std::string& tlsError) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  }
  return tlsError;
}

}  // namespace platform::http
