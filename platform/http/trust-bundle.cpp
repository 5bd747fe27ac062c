#include "platform/http/trust-bundle.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform::http {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct OpenSslFree {
  void operator()(void* memory) const { OPENSSL_free(memory); }
};

// Larger files are loaded whole, as before: nothing in them is held in memory twice.
constexpr std::size_t kMaxBundle = 16 << 20;

// One DER element at the front of `in` (single-byte tags, definite lengths), taken off it.
struct Element {
  unsigned char tag = 0;
  std::string_view whole, contents;
};

std::optional<Element> Take(std::string_view& in) {
  if (in.size() < 2 || (static_cast<unsigned char>(in[0]) & 0x1f) == 0x1f) return std::nullopt;
  std::size_t length = static_cast<unsigned char>(in[1]);
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || in.size() < header + bytes) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<unsigned char>(in[header + i]);
    header += bytes;
  }
  if (in.size() - header < length) return std::nullopt;
  Element element{static_cast<unsigned char>(in[0]), in.substr(0, header + length), in.substr(header, length)};
  in.remove_prefix(header + length);
  return element;
}

// The subject of a certificate: tbsCertificate's sixth field, after the optional version.
std::optional<std::string_view> SubjectOf(std::string_view der) {
  constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kVersion = 0xa0;
  auto certificate = Take(der);
  if (!certificate || certificate->tag != kSequence) return std::nullopt;
  auto tbs = Take(certificate->contents);
  if (!tbs || tbs->tag != kSequence) return std::nullopt;
  auto field = Take(tbs->contents);
  if (field && field->tag == kVersion) field = Take(tbs->contents);
  if (!field || field->tag != kInteger) return std::nullopt;  // serialNumber
  for (int i = 0; i < 4; ++i) {  // signature, issuer, validity, subject
    field = Take(tbs->contents);
    if (!field || field->tag != kSequence) return std::nullopt;
  }
  return field->whole;
}

struct Bundle {
  std::vector<BundleEntry> entries;
  std::vector<bool> loaded;
};

// Adds every certificate of the name to the store, as reading the whole file would have, so
// that the verifier chooses among them as before; then answers with the first of them.
int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found) {
  auto* bundle = static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || bundle == nullptr || store == nullptr) return 0;
  for (std::size_t i = 0; i < bundle->entries.size(); ++i) {
    if (bundle->loaded[i] || X509_NAME_cmp(bundle->entries[i].subject.get(), name) != 0) continue;
    bundle->loaded[i] = true;
    // One that does not decode is left out: a chain that needs it finds no issuer.
    if (X509Ptr certificate = DecodeEntry(bundle->entries[i])) X509_STORE_add_cert(store, certificate.get());
  }
  if (!X509_STORE_lock(store)) return 0;
  X509_OBJECT* object = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = object != nullptr ? X509_OBJECT_get0_X509(object) : nullptr;
  X509_STORE_unlock(store);
  if (certificate == nullptr || X509_OBJECT_set1_X509(found, certificate) != 1) return 0;
  // The caller takes its own reference to what it is given, as from the other lookups, which
  // lend the store's: the store keeps the certificate.
  X509_free(certificate);
  return 1;
}

void FreeBundle(X509_LOOKUP* lookup) { delete static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup)); }

X509_LOOKUP_METHOD* BundleLookup() {
  struct MethodFree {
    void operator()(X509_LOOKUP_METHOD* method) const { X509_LOOKUP_meth_free(method); }
  };
  static const std::unique_ptr<X509_LOOKUP_METHOD, MethodFree> method = [] {
    std::unique_ptr<X509_LOOKUP_METHOD, MethodFree> made(X509_LOOKUP_meth_new("lazily read PEM bundle"));
    if (made && (X509_LOOKUP_meth_set_get_by_subject(made.get(), BySubject) != 1 ||
                 X509_LOOKUP_meth_set_free(made.get(), FreeBundle) != 1)) {
      made.reset();
    }
    return made;
  }();
  return method.get();
}

std::expected<std::string, std::string> ReadFile(const std::string& path) {
  const auto reason = [] { return std::generic_category().message(errno); };
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(reason());
  std::string text;
  char chunk[65536];
  while (text.size() <= kMaxBundle) {
    const std::size_t read = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::unexpected(reason());
  return text;
}

}  // namespace

std::optional<std::vector<BundleEntry>> ScanBundle(std::string_view pem) {
  if (pem.find('\0') != std::string_view::npos || pem.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  std::vector<BundleEntry> entries;
  // The blocks as the whole-file reader finds them: its errors stay out of the queue.
  ERR_set_mark();
  for (;;) {
    char* rawName = nullptr;
    char* rawHeader = nullptr;
    unsigned char* rawData = nullptr;
    long length = 0;
    const int read = PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &length);
    const std::unique_ptr<char, OpenSslFree> name(rawName), header(rawHeader);
    const std::unique_ptr<unsigned char, OpenSslFree> data(rawData);
    if (read == 0) {
      const bool end = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
      ERR_pop_to_mark();
      if (!end || entries.empty()) return std::nullopt;
      return entries;
    }
    const std::string_view kind = name.get();
    const bool trusted = kind == PEM_STRING_X509_TRUSTED;
    if ((!trusted && kind != PEM_STRING_X509 && kind != PEM_STRING_X509_OLD) || (header && *header != '\0')) break;
    BundleEntry entry;
    entry.der.assign(reinterpret_cast<const char*>(data.get()), static_cast<std::size_t>(length));
    entry.trustSettings = trusted;
    const auto subject = SubjectOf(entry.der);
    if (!subject) break;
    entry.subjectDer = *subject;
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry.subjectDer.data());
    entry.subject.reset(d2i_X509_NAME(nullptr, &bytes, static_cast<long>(entry.subjectDer.size())));
    if (!entry.subject) break;
    entries.push_back(std::move(entry));
  }
  ERR_pop_to_mark();
  return std::nullopt;
}

X509Ptr DecodeEntry(const BundleEntry& entry) {
  // As the whole-file reader: into a certificate made first, so that its extensions are read
  // at once.
  X509* certificate = X509_new();
  if (certificate == nullptr) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.der.data());
  const long length = static_cast<long>(entry.der.size());
  ERR_set_mark();
  X509* decoded = entry.trustSettings ? d2i_X509_AUX(&certificate, &bytes, length)
                                      : d2i_X509(&certificate, &bytes, length);
  ERR_pop_to_mark();
  if (decoded == nullptr) {
    X509_free(certificate);  // null when the certificate failed, kept when only its trust settings did
    return nullptr;
  }
  return X509Ptr(decoded);
}

std::expected<bool, std::string> AddBundleFile(X509_STORE* store, const std::string& path) {
  auto text = ReadFile(path);
  if (!text) return std::unexpected(text.error());
  if (text->size() > kMaxBundle) return false;
  auto entries = ScanBundle(*text);
  if (!entries) return false;
  X509_LOOKUP_METHOD* method = BundleLookup();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr || X509_LOOKUP_get_method_data(lookup) != nullptr) return false;
  auto bundle = std::make_unique<Bundle>();
  bundle->loaded.assign(entries->size(), false);
  bundle->entries = *std::move(entries);
  if (X509_LOOKUP_set_method_data(lookup, bundle.get()) != 1) return false;
  bundle.release();  // freed with the lookup
  return true;
}

}  // namespace platform::http
