#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/http/http.hpp"
#include "platform/http/tls.hpp"
#include "tests/support/test-env.hpp"
#include "tests/support/test-pki.hpp"
#include "tests/support/test-request.hpp"
#include "tests/support/test-server.hpp"

namespace platform::http {
namespace {

using testsupport::Answer;
using testsupport::Received;
using testsupport::TestPki;
using testsupport::TestServer;

Request Post(const std::string& url) { return testsupport::TestRequest("POST", url, false); }

class Tls : public testsupport::CleanEnvironment {
 protected:
  Result<Response> PerformOnce(TestServer& server, const std::string& host) {
    Session session = *Session::Create(std::chrono::seconds(10));
    return session.Perform(Post(server.url("/_matrix/client/r0/login", host)));
  }
};

TEST_F(Tls, TrustsTheCertificatesOfSslCertFileOrSslCertDir) {
  auto context = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  TestServer server([](const Received&) { return Answer("200 OK", "{}"); }, context.get());
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"SSL_CERT_FILE", TestPki().caFile, "localhost"},
      {"SSL_CERT_FILE", TestPki().caFile, "127.0.0.1"},
      {"SSL_CERT_DIR", TestPki().caDir, "localhost"},
  };
  for (const auto& [variable, value, host] : cases) {
    SCOPED_TRACE(std::string(variable) + " " + host);
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    Set(variable, value);
    const auto response = PerformOnce(server, host);
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, 200);
  }
  EXPECT_EQ(server.requests().back().Header("Host"), "localhost:" + std::to_string(server.port()));
}

TEST_F(Tls, RefusesAPeerItCannotVerify) {
  auto good = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  auto wrongName = testsupport::ServerTls(TestPki().wrongNameCert, TestPki().wrongNameKey);
  auto commonName = testsupport::ServerTls(TestPki().commonNameCert, TestPki().commonNameKey);
  TestServer server([](const Received&) { return Answer("200 OK", "{}"); }, good.get());
  TestServer misnamed([](const Received&) { return Answer("200 OK", "{}"); }, wrongName.get());
  TestServer namedInSubject([](const Received&) { return Answer("200 OK", "{}"); }, commonName.get());
  // variable to set, server -> the failure's cause
  const std::tuple<std::string, std::string, TestServer*, std::string> cases[] = {
      {"SSL_CERT_FILE", TestPki().otherCaFile, &server, "unable to get local issuer certificate"},
      {"SSL_CERT_FILE", TestPki().caFile, &misnamed, "hostname mismatch"},
      // The host only as the subject's common name: names are read from subjectAltName alone.
      {"SSL_CERT_FILE", TestPki().caFile, &namedInSubject, "hostname mismatch"},
      // The system's directory does not hold the test CA.
      {"", "", &server, "unable to get local issuer certificate"},
  };
  for (const auto& [variable, value, target, cause] : cases) {
    SCOPED_TRACE(cause + " " + variable);
    unsetenv("SSL_CERT_FILE");
    if (!variable.empty()) Set(variable.c_str(), value);
    const auto response = PerformOnce(*target, "localhost");
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::Untrusted);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_EQ(response.error().text, "TLS handshake with localhost: certificate verify failed: " + cause);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(misnamed.requests().empty());
  EXPECT_TRUE(namedInSubject.requests().empty());
}

TEST_F(Tls, ACertificateFileThatCannotBeReadFailsTheRequestWithTheReason) {
  auto context = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  TestServer server([](const Received&) { return Answer("200 OK", "{}"); }, context.get());
  const std::pair<std::string, std::string> cases[] = {
      {TestPki().dir + "/missing.pem", "No such file or directory"},
      {TestPki().dir, "Is a directory"},
  };
  for (const auto& [file, reason] : cases) {
    Set("SSL_CERT_FILE", file);
    const auto response = PerformOnce(server, "localhost");
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::FileNotRead);
    EXPECT_EQ(response.error().text, "loading the certificates of SSL_CERT_FILE \"" + file + "\": " + reason);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Tls, TheHandshakeHasItsOwnLimitWithinTheTotal) {
  // A plain HTTP server waits for a request and never answers the TLS client's hello.
  TestServer plain([](const Received&) { return Answer("200 OK", "{}"); });
  const std::pair<Limits, std::string> cases[] = {
      {Limits{std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::milliseconds(200)},
       "TLS handshake with 127.0.0.1: timed out after 200 ms"},
      {Limits{std::chrono::milliseconds(300), std::chrono::seconds(10), std::chrono::seconds(10)},
       "TLS handshake with 127.0.0.1: timed out after 300 ms"},
  };
  for (const auto& [limits, text] : cases) {
    SCOPED_TRACE(text);
    Session session = *Session::Create(limits);
    const auto response = session.Perform(Post("https://127.0.0.1:" + std::to_string(plain.port()) + "/login"));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::TimedOut);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_EQ(response.error().text, text);
  }
  EXPECT_TRUE(plain.requests().empty());
}

TEST(DefaultRoots, TheDirectoryWhenItHoldsHashedEntriesElseTheBundle) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TestPki().dir) / "trust";
  // folder contents -> whether the folder is chosen
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"1a2b3c4d.0"}, true},
      {{"README", "ca.pem", "0123abcd.1"}, true},
      {{"ABCDEF01.12"}, true},
      {{}, false},
      {{"ca.pem", "ca-certificates.crt", "README"}, false},
      {{"1a2b3c4d.r0"}, false},  // a revocation list, not a certificate
      {{"1a2b3c4d."}, false},
      {{"1a2b3c4g.0"}, false},
      {{"1a2b3c4d0.0"}, false},
  };
  int number = 0;
  for (const auto& [names, directory] : cases) {
    const fs::path dir = root / std::to_string(++number);
    fs::create_directories(dir);
    for (const std::string& name : names) std::ofstream(dir / name) << "x";
    SCOPED_TRACE(testing::PrintToString(names));
    const Roots roots = DefaultRoots(dir.string(), TestPki().caFile);
    EXPECT_EQ(roots.dir, directory ? dir.string() : "");
    EXPECT_EQ(roots.file, directory ? "" : TestPki().caFile);
  }
  const Roots missing = DefaultRoots((root / "missing").string(), TestPki().caFile);
  EXPECT_EQ(missing.file, TestPki().caFile);
  EXPECT_EQ(missing.dir, "");
  fs::remove_all(root);
}

TEST_F(Tls, TheSecondRequestReusesTheSession) {
  Set("SSL_CERT_FILE", TestPki().caFile);
  auto context = testsupport::ServerTls(TestPki().serverCert, TestPki().serverKey);
  TestServer server([](const Received&) { return Answer("200 OK", "{}"); }, context.get());
  Session session = *Session::Create(std::chrono::seconds(10));
  ASSERT_TRUE(session.Perform(Post(server.url("/login", "localhost"))).has_value());
  ASSERT_TRUE(session.Perform(Post(server.url("/send", "localhost"))).has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

}  // namespace
}  // namespace platform::http
