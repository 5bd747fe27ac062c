#pragma once

#include <string>

namespace httptest {

// Throwaway certificates, made with the openssl command on first use and removed at exit.
struct Pki {
  std::string dir;
  std::string caFile;       // the CA that signed both server certificates
  std::string caDir;        // a hashed directory holding that CA
  std::string otherCaFile;  // a CA that signed nothing here
  std::string serverCert, serverKey;        // localhost, example.test, 127.0.0.1
  std::string wrongNameCert, wrongNameKey;  // other.test only
  std::string commonNameCert, commonNameKey;  // localhost as the subject's common name, no subjectAltName
};

const Pki& TestPki();

}  // namespace httptest
