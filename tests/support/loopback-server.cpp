/*
 * Runs a small HTTP/1.1 server on the loopback interface for tests. One thread accepts connections
 * and starts a worker for each; a worker reads requests one after another, records them, asks the
 * handler for a reply and then keeps, closes, resets or hangs the connection as the reply says.
 * The mutex guards the recorded requests and the list of workers. The stopping flag ends the
 * waits, so the destructor can join all threads before it closes the listening socket.
 */
#include "tests/support/loopback-server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

// The casts to unsigned char are needed because tolower is undefined for negative values other
// than EOF.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test program.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

// With repeated headers the first one received wins.
std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

Reply Answer(int status, std::string_view reason, std::string_view body, const std::vector<std::string>& headerLines) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + (reason.empty() ? "" : " ") + std::string(reason) + "\r\n";
  // The length tells the client where the body ends, as the connection stays open afterwards.
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& line : headerLines) bytes += line + "\r\n";
  bytes += "\r\n";
  bytes += body;
  return {bytes, Reply::Then::KeepOpen};
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  port_ = ntohs(address.sin_port);
  // Started last, when the socket is listening and the port is known.
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // Setting the flag under the lock keeps a hanging worker from missing the wake-up between its
    // check and its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // The acceptor goes first: once it has ended, no new worker can be added while the others are
  // joined.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  close(listenFd_);
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackServer::WaitReadable(int fd) const {
  // Waits in steps of 20 ms, so a thread with nothing to read still notices the stop soon. False
  // therefore means stopping, not a timeout.
  while (!stopping_) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 20) > 0) return true;
  }
  return false;
}

void LoopbackServer::Accept() {
  while (WaitReadable(listenFd_)) {
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    const int connection = ++connections_;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

void LoopbackServer::Serve(int fd, int connection) {
  ServeRequests(fd, connection);
  // The one place where a connection is closed, whichever way ServeRequests returns.
  close(fd);
}

void LoopbackServer::ServeRequests(int fd, int connection) {
  // Outlives a single request: bytes read beyond one request stay here as the start of the next.
  std::string buffer;
  const auto readMore = [&] {
    char chunk[4096];
    if (!WaitReadable(fd)) return false;
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  };
  for (;;) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!readMore()) return;

    ReceivedRequest request;
    request.connection = connection;
    const std::string head = buffer.substr(0, headEnd);
    // The 4 skips the blank line's CRLF CRLF; what remains is the body or part of it.
    buffer.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // For GET /a HTTP/1.1 the spaces are at 3 and 6, so two characters from position 4 give /a.
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    while (lineEnd != std::string::npos) {
      const std::size_t begin = lineEnd + 2;
      lineEnd = head.find("\r\n", begin);
      const std::string line = head.substr(begin, lineEnd == std::string::npos ? std::string::npos : lineEnd - begin);
      const std::size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    // Without a Content-Length the body counts as empty.
    const std::size_t bodyLength = std::strtoul(request.Header("Content-Length").value_or("0").c_str(), nullptr, 10);
    while (buffer.size() < bodyLength)
      if (!readMore()) return;
    request.body = buffer.substr(0, bodyLength);
    buffer.erase(0, bodyLength);

    {
      // Recorded before the reply is sent, so a client that has its answer can already find the
      // request in Requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // Called without the lock, so a slow handler does not hold up other connections.
    const Reply reply = handler_(request);
    SendAll(fd, reply.bytes);
    if (reply.then == Reply::Then::Close) return;
    if (reply.then == Reply::Then::Reset) {
      const linger abort{1, 0};  // closing now sends a reset
      // With a linger time of zero, unsent data is discarded by the close in Serve.
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      return;
    }
    if (reply.then == Reply::Then::Hang) {
      std::unique_lock lock(mutex_);
      // Leaves the client without any further answer until the server is destroyed.
      stopped_.wait(lock, [this] { return stopping_.load(); });
      return;
    }
  }
}

}  // namespace testing_support
