#pragma once

// A PEM file of trusted certificates, read lazily: each certificate's subject is found without
// decoding the certificate, and a certificate is decoded only when a chain asks for an issuer of
// its name. Decoding costs about a million and a half instructions a certificate, and a chain
// needs one or two of a system bundle's hundred and more.

#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct BundleEntry {
  std::string der;                        // the block's bytes
  bool trustSettings = false;             // a TRUSTED CERTIFICATE block: trust settings follow the certificate
  std::string subjectDer;                 // the subject as the certificate encodes it
  std::optional<std::string> subjectKey;  // NameKey(subjectDer)
};

// The certificate blocks of a PEM text with their subjects, or nothing where reading lazily could
// come to another outcome than reading the whole file: a PEM error, a block of any other kind
// (revocation lists, keys), PEM headers, a subject that cannot be found, a NUL byte (the file
// reader ends a line there), no certificate at all.
std::optional<std::vector<BundleEntry>> ScanBundle(std::string_view pem);

// A key of an encoded name that every name equal to it under X509_NAME_cmp shares (others may
// share it too), found without decoding the name: the attribute types in order and for each
// string value its ASCII text in lower case without white space, or one mark for text beyond
// ASCII. Nothing when the encoding is not one it reads.
std::optional<std::string> NameKey(std::string_view der);

// The certificate as reading the whole file decodes it; empty when it does not decode.
X509Ptr DecodeEntry(const BundleEntry& entry);

// Gives the store the bundle's certificates lazily: false when the file has to be loaded whole
// (see ScanBundle, and files too large to hold), the reason when it cannot be read.
std::expected<bool, std::string> AddBundleFile(X509_STORE* store, const std::string& path);

}  // namespace platform::http
