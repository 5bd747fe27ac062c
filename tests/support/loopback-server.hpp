#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for the client's tests.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct ReceivedRequest {
  int connection = 0;  // which accepted connection, counting from 1
  std::string method;
  std::string target;  // as on the request line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> Header(std::string_view name) const;  // the name's case ignored
};

struct Reply {
  enum class Then { KeepOpen, Close, Reset, Hang };
  std::string bytes;  // written as they are
  Then then = Then::KeepOpen;
};

// "HTTP/1.1 <status> <reason>", Content-Length, the extra header lines, the body.
Reply Answer(int status, std::string_view reason, std::string_view body,
             const std::vector<std::string>& headerLines = {});

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  explicit LoopbackServer(Handler handler);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedRequest> Requests() const;
  int Connections() const { return connections_; }

 private:
  void Accept();
  void Serve(int fd, int connection);
  void ServeRequests(int fd, int connection);
  // Waits until fd is readable; false once the server stops.
  bool WaitReadable(int fd) const;

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace testing_support
