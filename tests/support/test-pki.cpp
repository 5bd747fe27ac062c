/*
 * Builds one set of certificates per test program in a new temporary directory, through the Python
 * script and openssl, and deletes it at exit.
 */
#include "tests/support/test-pki.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {
namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The stand-in homeserver's certificates (tests/standin/homeserver.py certs), one recipe for
// every test, and a hashed directory of the CA for SSL_CERT_DIR.
struct Made {
  Pki pki;
  Made() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-pki.XXXXXX").string();
    // mkdtemp replaces the X's in place, so the real directory name is known only after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    const std::string dir = pattern;
    Run("'" QUORVEL_PYTHON3 "' -B '" QUORVEL_STANDIN "' certs '" + dir + "'");
    std::filesystem::create_directory(dir + "/hashed");
    std::filesystem::copy_file(dir + "/ca.pem", dir + "/hashed/ca.pem");
    // OpenSSL looks a CA up in a directory by subject hash, so a plain ca.pem there would not be
    // found without these links.
    Run("openssl rehash '" + dir + "/hashed'");
    pki = {dir,
           dir + "/ca.pem",
           dir + "/hashed",
           dir + "/other-ca.pem",
           dir + "/server.pem",
           dir + "/server.key",
           dir + "/wrongname.pem",
           dir + "/wrongname.key",
           dir + "/common-name.pem",
           dir + "/common-name.key"};
  }
  ~Made() { std::filesystem::remove_all(pki.dir); }
};

}  // namespace

const Pki& TestPki() {
  // Built once even when threads race here; if building throws, the next call tries again.
  static const Made made;
  return made.pki;
}

}  // namespace testsupport
