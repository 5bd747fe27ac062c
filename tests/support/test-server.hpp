#pragma once

// A scripted HTTP server on 127.0.0.1 (an ephemeral port) for the tests of the HTTP layer and
// the client: it records every request whole and answers each with what the test's handler
// returns, over plain HTTP or TLS; as a proxy it can open a tunnel.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct Received {
  int connection = 0;  // 1 for the first connection the server accepted, and so on
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header (any letter case), nothing when it is absent.
  std::optional<std::string> Header(std::string_view name) const;
};

struct Reply {
  enum class Then { Keep, Close, Reset, Stall };
  Reply(std::string bytes = {}, Then then = Then::Keep) : bytes(std::move(bytes)), then(then) {}

  std::string bytes;  // sent as they are
  Then then = Then::Keep;
  int tunnelTo = 0;      // after the bytes, relay the connection to this loopback port
  std::string repeat;    // after the bytes, sent again and again until the client goes
  bool tickets = false;  // after the bytes, TLS 1.3 session tickets without end until the client goes
};

// The head, then `repeat` without end.
Reply Endless(std::string head, std::string repeat);

// "HTTP/1.1 <status>" ("200 OK", or a bare "502"), the extra header lines (each ending in
// CRLF) and a body with its Content-Length.
Reply Answer(std::string_view status, std::string_view body, std::string_view extraHeaders = "");

class TestServer {
 public:
  using Handler = std::function<Reply(const Received&)>;

  // `tls`: the server's certificate and key (nullptr: plain HTTP).
  explicit TestServer(Handler handler, SSL_CTX* tls = nullptr);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "", const std::string& host = "127.0.0.1") const;
  std::vector<Received> requests();
  int connections() const { return connections_; }  // accepted so far
  // Waits until the server has closed `count` connections; false if that takes longer than `limit`.
  bool WaitClosed(int count, std::chrono::milliseconds limit);

 private:
  void Accept();
  void Serve(int fd, int connection);

  Handler handler_;
  SSL_CTX* tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::condition_variable closedMore_;
  int closed_ = 0;
  std::vector<Received> requests_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A server TLS context from PEM files.
std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ServerTls(const std::string& certificate, const std::string& key);

}  // namespace testsupport
