// The trust bundle's scanner against the whole-file reader (what loading a CA file does). Where
// the scanner indexes a text, the reader must find the same certificates in the same order, each
// with the subject the scanner found, or refuse the text only for a certificate that does not
// decode; where the scanner declines, the file is loaded whole, so nothing is compared.
//
// The first byte chooses the input's form: the PEM text as it is, or the rest as the DER of a
// CERTIFICATE or TRUSTED CERTIFICATE block (so that mutations reach the certificate itself), or
// as the DER of a name, to which a name that compares equal is made up, and both must have one
// key.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/http/trust-bundle.hpp"

namespace {

std::string Block(std::string_view kind, std::string_view der) {
  std::string text = "-----BEGIN " + std::string(kind) + "-----\n";
  const std::string base64 = fuzz::Base64Encode(der);
  for (std::size_t i = 0; i < base64.size(); i += 64) text += base64.substr(i, 64) + "\n";
  return text + "-----END " + std::string(kind) + "-----\n";
}

// The reader reads from a file, as it does for the bot: one file, rewritten for each input.
const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bundle-fuzz.XXXXXX";
    const int fd = mkstemp(pattern.data());
    fuzz::Require(fd >= 0, "a scratch file");
    close(fd);
    std::atexit([] { unlink(ScratchFile().c_str()); });
    return pattern;
  }();
  return path;
}

std::string Der(const X509_NAME* name) {
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  fuzz::Require(X509_NAME_get0_der(name, &der, &length) == 1, "a name's encoding");
  return std::string(reinterpret_cast<const char*>(der), length);
}

// Equal names share a key.
void RequireOneKey(const X509_NAME* a, const X509_NAME* b) {
  if (X509_NAME_cmp(a, b) != 0) return;
  const auto keyA = platform::http::NameKey(Der(a));
  const auto keyB = platform::http::NameKey(Der(b));
  fuzz::Require(!keyA || !keyB || *keyA == *keyB, "names that compare equal have one key");
}

// The name written again with its string values in other case, white space and string type
// (chosen by `seed`), which may or may not compare equal.
void CheckAnotherSpelling(std::string_view der, std::string_view seed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  X509_NAME* name = d2i_X509_NAME(nullptr, &bytes, static_cast<long>(der.size()));
  ERR_clear_error();
  if (name == nullptr) return;
  X509_NAME* other = X509_NAME_new();
  std::size_t at = 0;
  const auto next = [&] {
    return seed.empty() ? 0u : static_cast<unsigned>(static_cast<unsigned char>(seed[at++ % seed.size()]));
  };
  int lastSet = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    const int set = X509_NAME_ENTRY_set(entry);
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    std::string text;
    if (length >= 0) {
      for (int k = 0; k < length; ++k) {
        char c = static_cast<char>(utf8[k]);
        const unsigned choice = next();
        if (choice % 5 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (choice % 5 == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (choice % 7 == 2) text += choice % 2 ? ' ' : '\t';
        text += c;
      }
      OPENSSL_free(utf8);
    }
    const unsigned type = next() % 3;
    const int asn1Type = type == 0 ? V_ASN1_UTF8STRING : type == 1 ? V_ASN1_PRINTABLESTRING : V_ASN1_IA5STRING;
    const bool sameRdn = set == lastSet;
    lastSet = set;
    if (length < 0) {
      X509_NAME_add_entry(other, entry, -1, sameRdn ? -1 : 0);
      continue;
    }
    X509_NAME_add_entry_by_OBJ(other, X509_NAME_ENTRY_get_object(entry), asn1Type,
                               reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), -1,
                               sameRdn ? -1 : 0);
  }
  ERR_clear_error();
  RequireOneKey(name, other);
  X509_NAME_free(other);
  X509_NAME_free(name);
}

std::string Aux(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_AUX(certificate, &bytes);
  std::string out = length > 0 ? std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  switch (data[0] % 4) {
    case 0: text = rest; break;
    case 1: text = Block("CERTIFICATE", rest); break;
    case 2: text = "between\n" + Block("TRUSTED CERTIFICATE", rest) + "after\n"; break;
    default: CheckAnotherSpelling(rest, rest); return 0;
  }
  const auto entries = platform::http::ScanBundle(text);
  if (!entries) return 0;
  fuzz::Require(text.find('\0') == std::string::npos, "a text with a NUL byte indexed");

  std::vector<platform::http::X509Ptr> decoded;
  bool undecodable = false;
  for (const auto& entry : *entries) {
    decoded.push_back(platform::http::DecodeEntry(entry));
    if (!decoded.back()) {
      undecodable = true;
      continue;
    }
    const X509_NAME* subject = X509_get_subject_name(decoded.back().get());
    const unsigned char* der = nullptr;
    std::size_t length = 0;
    fuzz::Require(X509_NAME_get0_der(subject, &der, &length) == 1, "the decoded subject's encoding");
    fuzz::Require(std::string_view(reinterpret_cast<const char*>(der), length) == entry.subjectDer,
                  "the scanner's subject is the certificate's");
    fuzz::Require(platform::http::NameKey(entry.subjectDer) == entry.subjectKey, "the entry's key");
  }
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    for (std::size_t k = i + 1; k < decoded.size() && decoded[i]; ++k) {
      if (decoded[k]) RequireOneKey(X509_get_subject_name(decoded[i].get()), X509_get_subject_name(decoded[k].get()));
    }
  }

  FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  fuzz::Require(file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size(), "writing");
  std::fclose(file);
  BIO* bio = BIO_new_file(ScratchFile().c_str(), "r");
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, const_cast<char*>(""));
  BIO_free(bio);
  ERR_clear_error();
  if (infos == nullptr) {
    fuzz::Require(undecodable, "the reader refuses a text whose indexed certificates all decode");
    return 0;
  }
  std::vector<X509*> whole;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    fuzz::Require(info->crl == nullptr && info->x_pkey == nullptr, "only certificates in an indexed text");
    if (info->x509 != nullptr) whole.push_back(info->x509);
  }
  fuzz::Require(!undecodable, "the reader takes a certificate that does not decode alone");
  fuzz::Require(whole.size() == decoded.size(), "as many certificates as the reader finds");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    fuzz::Require(Aux(whole[i]) == Aux(decoded[i].get()), "the same certificate and trust settings, in order");
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return 0;
}
