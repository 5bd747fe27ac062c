#pragma once

#include <string>

namespace testsupport {

// Throwaway certificates, made on first use (by the stand-in homeserver's recipe) and removed at exit.
struct Pki {
  std::string dir;
  std::string caFile;                         // the CA that signed both server certificates
  std::string caDir;                          // a hashed directory holding that CA
  std::string otherCaFile;                    // a CA that signed none of these
  std::string serverCert, serverKey;          // localhost, example.test, quorvel.test, 127.0.0.1
  std::string wrongNameCert, wrongNameKey;    // wrong.example only
  std::string commonNameCert, commonNameKey;  // localhost as the subject's common name, no subjectAltName
};

const Pki& TestPki();

}  // namespace testsupport
