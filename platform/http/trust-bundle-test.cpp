#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>

#include "platform/http/trust-bundle.hpp"
#include "tests/support/test-pki.hpp"

namespace platform::http {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

struct Named {
  std::string commonName;
  int type = MBSTRING_UTF8;  // or an ASN.1 string type, kept as given
};

// A certificate: self-signed when no issuer is given; valid from `from` to `to` days from now.
X509Ptr Issue(const Named& subject, EVP_PKEY* key, bool ca, const X509* issuer, EVP_PKEY* issuerKey, long from = -1,
              long to = 2) {
  static long serial = 1;
  X509Ptr certificate(X509_new());
  X509* c = certificate.get();
  X509_set_version(c, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(c), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(c), from * 86400);
  X509_gmtime_adj(X509_getm_notAfter(c), to * 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", subject.type,
                             reinterpret_cast<const unsigned char*>(subject.commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : X509_get_subject_name(c));
  X509_set_pubkey(c, key);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer != nullptr ? const_cast<X509*>(issuer) : c, c, nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE"},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid:always"},
      {NID_subject_alt_name, ca ? nullptr : "DNS:localhost"},
  };
  for (const auto& [nid, value] : extensions) {
    if (value == nullptr) continue;
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(c, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return certificate;
}

std::string Pem(X509* certificate, bool trustSettings = false) {
  BIO* bio = BIO_new(BIO_s_mem());
  trustSettings ? PEM_write_bio_X509_AUX(bio, certificate) : PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string CrlPem(X509* issuer, EVP_PKEY* key) {
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
  ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 86400);
  X509_CRL_set1_lastUpdate(crl, now);
  X509_CRL_set1_nextUpdate(crl, next);
  X509_CRL_sign(crl, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(bio, crl);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  return text;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? "\r\n" : std::string(1, c);
  return out;
}

// The verifier's word on the leaf, sent with the intermediates given, against the store.
std::string Verify(X509_STORE* store, X509* leaf, const std::vector<X509*>& sent) {
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (X509* certificate : sent) sk_X509_push(untrusted, certificate);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, untrusted);
  X509_STORE_CTX_set_default(context, "ssl_server");
  const bool ok = X509_verify_cert(context) == 1;
  std::string verdict = ok ? "ok" : X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  X509_STORE_CTX_free(context);
  sk_X509_free(untrusted);
  return verdict;
}

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

TEST(TrustBundle, ReadLazilyEveryChainGetsTheVerdictOfTheWholeFile) {
  const Key rootKey(EVP_EC_gen("P-256")), otherKey(EVP_EC_gen("P-256")), middleKey(EVP_EC_gen("P-256")),
      leafKey(EVP_EC_gen("P-256"));
  const X509Ptr root = Issue({"Quorvel Test Root"}, rootKey.get(), true, nullptr, nullptr);
  const X509Ptr other = Issue({"Another Root"}, otherKey.get(), true, nullptr, nullptr);
  // The root again, its name in other case and spacing, as a PrintableString.
  const X509Ptr reissued =
      Issue({"QUORVEL   test  ROOT", V_ASN1_PRINTABLESTRING}, rootKey.get(), true, nullptr, nullptr);
  const X509Ptr expiredRoot = Issue({"Quorvel Test Root"}, rootKey.get(), true, nullptr, nullptr, -10, -5);
  const X509Ptr middle = Issue({"Quorvel Intermediate"}, middleKey.get(), true, root.get(), rootKey.get());
  const X509Ptr leaf = Issue({"localhost"}, leafKey.get(), false, root.get(), rootKey.get());
  const X509Ptr leafOfMiddle = Issue({"localhost"}, leafKey.get(), false, middle.get(), middleKey.get());
  X509Ptr trustedRoot(X509_dup(root.get())), rejectedRoot(X509_dup(root.get()));
  X509_add1_trust_object(trustedRoot.get(), OBJ_nid2obj(NID_server_auth));
  X509_add1_reject_object(rejectedRoot.get(), OBJ_nid2obj(NID_server_auth));

  const std::string unverified = "unable to get local issuer certificate";
  struct Case {
    std::string name, bundle;
    X509* leaf;
    std::vector<X509*> sent;
    std::string verdict;  // "load fails" when the file is refused
    bool lazily;          // read by subject rather than whole
  };
  const Case cases[] = {
      {"issuer in the bundle", Pem(other.get()) + Pem(root.get()), leaf.get(), {}, "ok", true},
      {"intermediate only in the bundle", Pem(root.get()) + Pem(middle.get()), leafOfMiddle.get(), {}, "ok", true},
      {"intermediate sent by the server", Pem(root.get()), leafOfMiddle.get(), {middle.get()}, "ok", true},
      {"root re-issued, its name in other case and spacing", Pem(reissued.get()), leaf.get(), {}, "ok", true},
      {"an expired root of the same name first", Pem(expiredRoot.get()) + Pem(root.get()), leaf.get(), {}, "ok", true},
      {"TRUSTED CERTIFICATE trusted for servers", Pem(trustedRoot.get(), true), leaf.get(), {}, "ok", true},
      {"TRUSTED CERTIFICATE rejected for servers",
       Pem(rejectedRoot.get(), true),
       leaf.get(),
       {},
       "certificate rejected",
       true},
      {"text between the blocks",
       "Our CA\n" + Pem(other.get()) + "\nnotes\n" + Pem(root.get()) + "end",
       leaf.get(),
       {},
       "ok",
       true},
      {"CRLF line ends", Crlf(Pem(other.get()) + Pem(root.get())), leaf.get(), {}, "ok", true},
      {"a revocation list", Pem(root.get()) + CrlPem(root.get(), rootKey.get()), leaf.get(), {}, "ok", false},
      {"bundle without the issuer", Pem(other.get()), leaf.get(), {}, unverified, true},
      {"an empty file", "", leaf.get(), {}, "load fails", false},
      {"a file without blocks", "just text\n", leaf.get(), {}, "load fails", false},
      {"a damaged block",
       Pem(root.get()) + "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n",
       leaf.get(),
       {},
       "load fails",
       false},
  };
  const std::filesystem::path dir = std::filesystem::path(testsupport::TestPki().dir) / "bundles";
  std::filesystem::create_directories(dir);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (std::to_string(++number) + ".pem")).string();
    std::ofstream(path, std::ios::binary) << c.bundle;

    const std::unique_ptr<X509_STORE, StoreFree> whole(X509_STORE_new());
    const bool wholeLoads = X509_STORE_load_file(whole.get(), path.c_str()) == 1;
    EXPECT_EQ(wholeLoads ? Verify(whole.get(), c.leaf, c.sent) : "load fails", c.verdict);

    const std::unique_ptr<X509_STORE, StoreFree> lazy(X509_STORE_new());
    const auto added = AddBundleFile(lazy.get(), path);
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_EQ(*added, c.lazily);
    const bool lazyLoads = *added || X509_STORE_load_file(lazy.get(), path.c_str()) == 1;
    EXPECT_EQ(lazyLoads ? Verify(lazy.get(), c.leaf, c.sent) : "load fails", c.verdict);
  }
  std::filesystem::remove_all(dir);
}

struct NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using Name = std::unique_ptr<X509_NAME, NameFree>;

Name MakeName(const std::vector<std::tuple<const char*, int, std::string>>& attributes) {
  Name name(X509_NAME_new());
  for (const auto& [field, type, value] : attributes) {
    X509_NAME_add_entry_by_txt(name.get(), field, type, reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
  }
  return name;
}

Name Decoded(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return Name(d2i_X509_NAME(nullptr, &bytes, static_cast<long>(der.size())));
}

// The same attributes written afresh, which encodes some values otherwise than they came.
Name Rewritten(const X509_NAME* name) {
  Name out(X509_NAME_new());
  for (int i = 0; i < X509_NAME_entry_count(name); ++i)
    X509_NAME_add_entry(out.get(), X509_NAME_get_entry(name, i), -1, 0);
  return out;
}

std::string Der(const X509_NAME* name) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_NAME(name, &bytes);
  std::string der(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

TEST(TrustBundle, NamesThatCompareEqualShareAKey) {
  using namespace std::string_literals;
  // A bit string whose unused bits are encoded otherwise than OpenSSL writes them.
  const Name bits = Decoded(
      "\x30\x23\x31\x0d\x30\x0b\x06\x03\x55\x04\x2a\x0c\x04Seed\x31\x12\x30\x10\x06\x03\x55\x0d"
      "\x0c\x03\x09\x04\x30\x0b\x06\x03\x55\x04\x0a\x0c"s);
  ASSERT_NE(bits, nullptr);
  const std::pair<Name, Name> equal[] = {
      {MakeName({{"CN", MBSTRING_UTF8, "Quorvel Test Root"}}),
       MakeName({{"CN", V_ASN1_PRINTABLESTRING, " QUORVEL   test\tROOT "}})},
      {MakeName({{"O", MBSTRING_UTF8, "Example"}, {"CN", MBSTRING_UTF8, "Root"}}),
       MakeName({{"O", V_ASN1_IA5STRING, "EXAMPLE"}, {"CN", V_ASN1_BMPSTRING, "\0R\0o\0o\0t"s}})},
      {Decoded(Der(bits.get())), Rewritten(bits.get())},
  };
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(testing::PrintToString(Der(a.get())));
    ASSERT_EQ(X509_NAME_cmp(a.get(), b.get()), 0);
    const auto key = NameKey(Der(a.get()));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key, NameKey(Der(b.get())));
  }
  EXPECT_NE(NameKey(Der(MakeName({{"CN", MBSTRING_UTF8, "Root A"}}).get())),
            NameKey(Der(MakeName({{"CN", MBSTRING_UTF8, "Root B"}}).get())));
}

TEST(TrustBundle, AFileThatCannotBeReadGivesTheReason) {
  const std::string dir = testsupport::TestPki().dir;
  const std::pair<std::string, std::string> cases[] = {
      {dir + "/missing.pem", "No such file or directory"},
      {dir, "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    const auto added = AddBundleFile(store.get(), path);
    ASSERT_FALSE(added.has_value()) << path;
    EXPECT_EQ(added.error(), reason);
  }
}

}  // namespace
}  // namespace platform::http
