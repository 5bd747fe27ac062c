/*
 * Runs a scripted server with one thread that accepts and one further thread per connection. Each
 * connection thread reads a request, records it, asks the handler for a reply, writes it, and then
 * either reads on or ends the connection in the way the reply selects. The mutex guards the
 * recorded requests, the open descriptors and the count of closed connections. The destructor
 * relies on that descriptor list to wake threads blocked in a read or write, and joins them all
 * before the members go away.
 */
#include "tests/support/test-server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace testsupport {
namespace {

// Reads and writes one connection, through TLS when there is a session.
class Io {
 public:
  Io(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  long Read(char* data, std::size_t size) {
    return ssl_ != nullptr ? SSL_read(ssl_, data, static_cast<int>(size)) : ::recv(fd_, data, size, 0);
  }
  bool Write(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // Either call may take only part of the bytes, so the loop goes on from what was sent.
      // MSG_NOSIGNAL covers the plain socket only; SSL_write has no such flag.
      const long n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                                     : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 could
  // become, hence the unsigned parameter.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// One request from the connection; false at the end of the connection.
bool ReadRequest(Io& io, std::string& buffer, Received& request) {
  char chunk[16384];
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const long n = io.Read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const std::string head = buffer.substr(0, end);
  buffer.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
  // "/a".
  const auto space1 = line.find(' '), space2 = line.rfind(' ');
  request.method = line.substr(0, space1);
  request.target = line.substr(space1 + 1, space2 - space1 - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string field = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = field.find(':');
    std::string value = field.substr(colon + 1);
    // For a value that is empty or all spaces the search gives npos, and the erase then leaves an
    // empty string.
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(field.substr(0, colon), value);
  }
  // Without a Content-Length the body counts as empty, and whatever follows the head is taken as
  // the next request.
  const std::size_t size = std::stoul(request.Header("Content-Length").value_or("0"));
  while (buffer.size() < size) {
    const long n = io.Read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  request.body = buffer.substr(0, size);
  buffer.erase(0, size);
  return true;
}

// Copies bytes both ways between two sockets until one side closes.
void Relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char chunk[16384];
  // Ten seconds without traffic in either direction also end the relay.
  while (::poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors set revents as well, although only POLLIN was asked for; the recv
      // below then reports them as 0 or less.
      if (fds[i].revents == 0) continue;
      const long n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0 || ::send(fds[1 - i].fd, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// With repeated headers the first one received wins.
std::optional<std::string> Received::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (Lower(key) == Lower(name)) return value;
  }
  return std::nullopt;
}

Reply Endless(std::string head, std::string repeat) {
  Reply reply(std::move(head));
  reply.repeat = std::move(repeat);
  return reply;
}

// Answer("200 OK", "hi") gives the status line, "Content-Length: 2", an empty line and "hi". The
// extra lines go before the empty line, so they must bring their own line ends.
Reply Answer(std::string_view status, std::string_view body, std::string_view extraHeaders) {
  std::string bytes = "HTTP/1.1 ";
  bytes.append(status).append("\r\nContent-Length: ").append(std::to_string(body.size())).append("\r\n");
  bytes.append(extraHeaders).append("\r\n").append(body);
  return Reply{std::move(bytes)};
}

TestServer::TestServer(Handler handler, SSL_CTX* tls) : handler_(std::move(handler)), tls_(tls) {
  // SSL_write to a client that has gone must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 at bind, which lets the system choose a free one; getsockname then writes
  // the chosen port back into address.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("test server: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

TestServer::~TestServer() {
  {
    // Setting the flag under the mutex keeps a stalled connection from checking it just before and
    // then sleeping through the notification. The shutdown only wakes the threads; each one still
    // closes its own descriptor.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The acceptor is joined first because it adds to threads_; after that the list can be walked
  // without the lock.
  acceptor_.join();
  ::close(listener_);
  for (auto& thread : threads_) thread.join();
}

std::string TestServer::url(const std::string& path, const std::string& host) const {
  return std::string(tls_ != nullptr ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
}

std::vector<Received> TestServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::Accept() {
  for (int connection = 1;; ++connection) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    connections_ = connection;
    // The new thread needs this mutex to remove its descriptor at the end, so it cannot do so
    // before the descriptor has been listed.
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    threads_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

void TestServer::Serve(int fd, int connection) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(tls_ != nullptr ? SSL_new(tls_) : nullptr, SSL_free);
  bool open = true;
  if (ssl) {
    SSL_set_fd(ssl.get(), fd);
    // A client that refuses the certificate fails here: no request is recorded, yet the connection
    // still counts as accepted and later as closed.
    open = SSL_accept(ssl.get()) == 1;
  }
  Io io(fd, ssl.get());
  std::string buffer;
  Received request;
  while (open && ReadRequest(io, buffer, request)) {
    request.connection = connection;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // Called without the mutex, so a handler may call requests() and finds the current request
    // already in it. Handlers of different connections can run at the same time.
    const Reply reply = handler_(request);
    request = Received{};
    io.Write(reply.bytes);
    if (!reply.repeat.empty()) {
      while (!stopping_ && io.Write(reply.repeat)) {
      }
      break;
    }
    if (reply.tickets && ssl) {
      // SSL_new_session_ticket only queues a ticket; the handshake call is what sends it.
      while (!stopping_ && SSL_new_session_ticket(ssl.get()) == 1 && SSL_do_handshake(ssl.get()) == 1) {
      }
      break;
    }
    if (reply.tunnelTo != 0) {
      if (const int upstream = ConnectLoopback(reply.tunnelTo); upstream >= 0) {
        Relay(fd, upstream);
        ::close(upstream);
      }
      break;
    }
    if (reply.then == Reply::Then::Reset) {
      // Lingering for zero seconds makes the close below send a reset instead of an orderly end.
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      break;
    }
    if (reply.then == Reply::Then::Stall) {
      std::unique_lock lock(mutex_);
      // Keeps the connection open and silent until the destructor runs; the wait releases the
      // mutex, so other connections carry on.
      stopped_.wait(lock, [this] { return stopping_.load(); });
      break;
    }
    if (reply.then == Reply::Then::Close) break;
  }
  // Removing and closing happen under one lock, so the destructor cannot shut down a descriptor
  // number that the system has meanwhile given to something else.
  std::lock_guard lock(mutex_);
  std::erase(open_, fd);
  ::close(fd);
  ++closed_;
  closedMore_.notify_all();
}

// The count runs from the server's start, not from this call: if 2 connections have already
// closed, WaitClosed(2, limit) returns true at once.
bool TestServer::WaitClosed(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return closedMore_.wait_for(lock, limit, [&] { return closed_ >= count; });
}

// The caller owns the context and must keep it alive as long as a TestServer uses it, since the
// server holds only the raw pointer.
std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ServerTls(const std::string& certificate, const std::string& key) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context || SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test server: cannot load " + certificate);
  }
  return context;
}

}  // namespace testsupport
