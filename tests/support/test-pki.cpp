#include "tests/support/test-pki.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace httptest {
namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void MakeCa(const std::string& base, const std::string& name) {
  Run("openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 2 -subj '/CN=" + name +
      "' -keyout " + base + ".key -out " + base + ".pem");
}

// names: the subjectAltName, or none when empty; commonName: the subject's.
void MakeServer(const std::string& dir, const std::string& base, const std::string& names,
                const std::string& commonName) {
  std::ofstream ext(dir + "/" + base + ".ext");
  if (!names.empty()) ext << "subjectAltName=" << names << "\n";
  ext << "basicConstraints=CA:FALSE\n";
  ext.close();
  Run("openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -subj '/CN=" + commonName + "' -keyout " +
      dir + "/" + base + ".key -out " + dir + "/" + base + ".csr");
  Run("openssl x509 -req -in " + dir + "/" + base + ".csr -CA " + dir + "/ca.pem -CAkey " + dir +
      "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/" + base + ".ext -out " + dir + "/" + base + ".pem");
}

struct Made {
  Pki pki;
  Made() {
    char pattern[] = "/tmp/http-asio-pki.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    const std::string dir = pattern;
    MakeCa(dir + "/ca", "test CA");
    MakeCa(dir + "/other-ca", "other test CA");
    MakeServer(dir, "server", "DNS:localhost,DNS:example.test,IP:127.0.0.1", "server");
    MakeServer(dir, "wrong-name", "DNS:other.test", "wrong-name");
    MakeServer(dir, "common-name", "", "localhost");
    std::filesystem::create_directory(dir + "/hashed");
    std::filesystem::copy_file(dir + "/ca.pem", dir + "/hashed/ca.pem");
    Run("openssl rehash " + dir + "/hashed");
    pki = {dir, dir + "/ca.pem", dir + "/hashed", dir + "/other-ca.pem", dir + "/server.pem", dir + "/server.key",
           dir + "/wrong-name.pem", dir + "/wrong-name.key", dir + "/common-name.pem", dir + "/common-name.key"};
  }
  ~Made() { std::filesystem::remove_all(pki.dir); }
};

}  // namespace

const Pki& TestPki() {
  static const Made made;
  return made.pki;
}

}  // namespace httptest
