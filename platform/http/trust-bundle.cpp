#include "platform/http/trust-bundle.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/base64/base64.hpp"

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
struct NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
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
  for (int i = 0; i < 4; ++i) {                               // signature, issuer, validity, subject
    field = Take(tbs->contents);
    if (!field || field->tag != kSequence) return std::nullopt;
  }
  return field->whole;
}

// The value's text in lower case without white space, for every string type (folding more types
// than OpenSSL's comparison does only lets more names share a key); a mark for text beyond ASCII.
std::string ValueKey(const Element& value) {
  std::size_t width = 0;
  switch (value.tag) {
    case 0x0c:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x19:
    case 0x1a:
    case 0x1b: width = 1; break;
    case 0x1e: width = 2; break;  // BMPString
    case 0x1c: width = 4; break;  // UniversalString
    default: return "r";          // compared as encoded again, which may differ from how it came
  }
  const std::string_view text = value.contents;
  if (text.size() % width != 0) return "m";
  std::string key = "c";
  for (std::size_t i = 0; i < text.size(); i += width) {
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < width; ++k) code = code << 8 | static_cast<unsigned char>(text[i + k]);
    if (code >= 0x80) return "m";
    if (code == ' ' || (code >= '\t' && code <= '\r')) continue;
    key += static_cast<char>(code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code);
  }
  return key;
}

void AppendSized(std::string& out, std::string_view part) {
  const auto size = static_cast<std::uint32_t>(part.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift & 0xff);
  out += part;
}

struct Bundle {
  std::vector<BundleEntry> entries;
  std::vector<bool> loaded;
  std::vector<std::unique_ptr<X509_NAME, NameFree>> subjects;  // decoded when a key cannot tell

  bool Matches(std::size_t i, const X509_NAME* name, std::string_view der, const std::optional<std::string>& key) {
    const BundleEntry& entry = entries[i];
    if (entry.subjectDer == der) return true;
    if (key && entry.subjectKey && *key != *entry.subjectKey) return false;
    if (!subjects[i]) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(entry.subjectDer.data());
      ERR_set_mark();
      subjects[i].reset(d2i_X509_NAME(nullptr, &bytes, static_cast<long>(entry.subjectDer.size())));
      ERR_pop_to_mark();
      if (!subjects[i]) return false;
    }
    return X509_NAME_cmp(subjects[i].get(), name) == 0;
  }
};

// Adds every certificate of the name to the store, as reading the whole file would have, so
// that the verifier chooses among them as before; then answers with the first of them.
int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found) {
  auto* bundle = static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  const unsigned char* der = nullptr;
  std::size_t size = 0;
  if (type != X509_LU_X509 || bundle == nullptr || store == nullptr || X509_NAME_get0_der(name, &der, &size) != 1) {
    return 0;
  }
  const std::string_view encoded(reinterpret_cast<const char*>(der), size);
  const std::optional<std::string> key = NameKey(encoded);
  ERR_set_mark();  // a certificate the store already holds is no failure of the handshake
  for (std::size_t i = 0; i < bundle->entries.size(); ++i) {
    if (bundle->loaded[i] || !bundle->Matches(i, name, encoded, key)) continue;
    bundle->loaded[i] = true;
    // One that does not decode is left out: a chain that needs it finds no issuer.
    if (X509Ptr certificate = DecodeEntry(bundle->entries[i])) X509_STORE_add_cert(store, certificate.get());
  }
  ERR_pop_to_mark();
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

struct Block {
  std::string kind;
  std::string der;
};

// The blocks of a bundle as such files are written: BEGIN and END lines of their own, base64 lines
// between them, other lines of text between blocks. Nothing where the text strays from that
// (line ends with CR, long lines, which OpenSSL's reader reads in pieces, a byte order mark,
// headers, white space at a line's end, any line starting with "-----BEGIN " that is not a
// certificate's): OpenSSL's reader decides those.
std::optional<std::vector<Block>> PlainBlocks(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN ", kEnd = "-----END ", kDashes = "-----";
  constexpr std::size_t kLongLine = 254;
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\r') != std::string_view::npos) return std::nullopt;
  std::vector<Block> blocks;
  std::optional<Block> open;
  std::string base64;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() >= kLongLine) return std::nullopt;
    if (!open) {
      if (!line.starts_with(kBegin)) continue;
      if (!line.ends_with(kDashes) || line.size() < kBegin.size() + kDashes.size()) return std::nullopt;
      const std::string_view kind = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
      if (kind != PEM_STRING_X509 && kind != PEM_STRING_X509_TRUSTED && kind != PEM_STRING_X509_OLD) {
        return std::nullopt;
      }
      open = Block{std::string(kind), {}};
      base64.clear();
      continue;
    }
    if (line.starts_with(kEnd)) {
      if (line.size() != kEnd.size() + open->kind.size() + kDashes.size() ||
          line.substr(kEnd.size(), open->kind.size()) != open->kind || !line.ends_with(kDashes)) {
        return std::nullopt;
      }
      auto der = base64::Decode(base64);
      if (!der) return std::nullopt;
      open->der = *std::move(der);
      blocks.push_back(*std::move(open));
      open.reset();
      continue;
    }
    if (line.empty()) return std::nullopt;
    base64 += line;  // its characters are checked as it is decoded
  }
  if (open) return std::nullopt;
  return blocks;
}

// The blocks as OpenSSL's reader finds them (its errors stay out of the queue); nothing on an
// error, or for a block with PEM headers.
std::optional<std::vector<Block>> OpenSslBlocks(std::string_view text) {
  const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  std::vector<Block> blocks;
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
      if (!end) return std::nullopt;
      return blocks;
    }
    if (header && *header != '\0') break;
    blocks.push_back(
        Block{name.get(), std::string(reinterpret_cast<const char*>(data.get()), static_cast<std::size_t>(length))});
  }
  ERR_pop_to_mark();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NameKey(std::string_view der) {
  constexpr unsigned char kSequence = 0x30, kSet = 0x31, kObject = 0x06;
  auto name = Take(der);
  if (!name || name->tag != kSequence || !der.empty()) return std::nullopt;
  std::string key;
  while (!name->contents.empty()) {
    auto rdn = Take(name->contents);
    if (!rdn || rdn->tag != kSet) return std::nullopt;
    if (rdn->contents.empty()) continue;  // no attribute: nothing to compare
    key += '{';
    while (!rdn->contents.empty()) {
      auto attribute = Take(rdn->contents);
      if (!attribute || attribute->tag != kSequence) return std::nullopt;
      auto type = Take(attribute->contents);
      auto value = Take(attribute->contents);
      if (!type || type->tag != kObject || !value || !attribute->contents.empty()) return std::nullopt;
      AppendSized(key, type->contents);
      AppendSized(key, ValueKey(*value));
    }
    key += '}';
  }
  return key;
}

std::optional<std::vector<BundleEntry>> ScanBundle(std::string_view pem) {
  if (pem.find('\0') != std::string_view::npos || pem.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  auto blocks = PlainBlocks(pem);
  if (!blocks) blocks = OpenSslBlocks(pem);
  if (!blocks || blocks->empty()) return std::nullopt;
  std::vector<BundleEntry> entries;
  for (Block& block : *blocks) {
    BundleEntry entry;
    entry.trustSettings = block.kind == PEM_STRING_X509_TRUSTED;
    if (!entry.trustSettings && block.kind != PEM_STRING_X509 && block.kind != PEM_STRING_X509_OLD) {
      return std::nullopt;
    }
    entry.der = std::move(block.der);
    const auto subject = SubjectOf(entry.der);
    if (!subject) return std::nullopt;
    entry.subjectDer = *subject;
    entry.subjectKey = NameKey(entry.subjectDer);
    entries.push_back(std::move(entry));
  }
  return entries;
}

X509Ptr DecodeEntry(const BundleEntry& entry) {
  // As the whole-file reader: into a certificate made first, so that its extensions are read
  // at once.
  X509Ptr certificate(X509_new());
  if (!certificate) return nullptr;
  X509* into = certificate.get();
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.der.data());
  const long length = static_cast<long>(entry.der.size());
  ERR_set_mark();
  X509* decoded = entry.trustSettings ? d2i_X509_AUX(&into, &bytes, length) : d2i_X509(&into, &bytes, length);
  ERR_pop_to_mark();
  if (decoded != nullptr) return certificate;
  // A failed certificate is freed by the decoder, which then clears `into`; one whose trust
  // settings alone failed is left to its owner.
  if (into == nullptr) (void)certificate.release();
  return nullptr;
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
  bundle->subjects.resize(entries->size());
  bundle->entries = *std::move(entries);
  if (X509_LOOKUP_set_method_data(lookup, bundle.get()) != 1) return false;
  bundle.release();  // freed with the lookup
  return true;
}

}  // namespace platform::http
