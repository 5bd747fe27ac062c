#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/http/http.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response-parser.hpp"
#include "platform/http/target.hpp"
#include "platform/http/wait.hpp"

namespace platform::http {

inline constexpr std::chrono::seconds kKeepAliveInterval{30};
// What is read of an answer is bounded: its status line and headers together, and its body, far
// above any answer on this road (a login answer, a Matrix error or a proxy's error page are a few
// kilobytes), whatever the server announces.
inline constexpr std::size_t kHeaderLimit = 100 * 1024;
inline constexpr std::uint64_t kBodyLimit = 1024 * 1024;

// One TCP connection, with TLS for https, direct or through a proxy.
class Connection {
 public:
  // Resolves, connects (TCP keep-alive on) and opens the tunnel through the proxy within the
  // connect limit, then the TLS session within the handshake limit, all within the deadline.
  // `tls` is asked for the TLS context only for https.
  static Result<std::unique_ptr<Connection>> Open(boost::asio::io_context& io, const Target& target,
                                                  const std::optional<Proxy>& proxy,
                                                  const std::function<Result<boost::asio::ssl::context*>()>& tls,
                                                  const Limits& limits, const Deadline& deadline);

  // Whether it leads where this target and proxy would.
  bool Serves(const Target& target, const std::optional<Proxy>& proxy) const;
  // Open, and the peer has sent nothing since the last answer (no close, no stray bytes).
  bool Idle();
  // Whether the last answer left it fit for another request.
  bool Reusable() const { return reusable_; }

  // Sends the request and reads the answer (skipping 1xx answers); a failure after the status
  // line and headers carries the answer's status. An answer beyond the limits above fails before
  // more than the limit is held.
  Result<Response> Exchange(const WireRequest& request, const Deadline& deadline);

 private:
  using Plain = boost::beast::tcp_stream;
  using Tls = boost::beast::ssl_stream<Plain>;

  Connection(boost::asio::io_context& io, Plain tcp, const Target& target, const std::optional<Proxy>& proxy);
  Plain& Tcp();

  // Runs one operation on the stream, plain or TLS, until it ends or the deadline passes.
  template <class Start>
  boost::system::error_code Await(const Deadline& deadline, Start&& start, std::size_t* transferred = nullptr);
  // Asks the proxy for a tunnel to the target.
  Result<void> Tunnel(const Target& target, const Proxy& proxy, const Deadline& deadline);
  Result<void> StartTls(boost::asio::ssl::context& context, const Target& target, const Deadline& deadline);
  // One read of at most `most` bytes into the buffer.
  Result<void> ReadMore(std::size_t most, const Deadline& deadline);
  // Reads the status line and the headers, within kHeaderLimit, and gives them to the parser.
  Result<void> ReadHead(ResponseParser& parser, const Deadline& deadline);
  // The head of the final answer, 1xx answers skipped; `noBody` for the answer to CONNECT.
  Result<void> ReadFinalHead(std::optional<ResponseParser>& parser, const Deadline& deadline, bool noBody);
  Result<void> ReadBody(ResponseParser& parser, const Deadline& deadline);

  boost::asio::io_context& io_;
  std::variant<Plain, Tls> stream_;
  // Never more than one head or chunk line, and the space that completes a short status line.
  boost::beast::flat_buffer buffer_{kHeaderLimit + 1};
  std::string scheme_, host_;
  unsigned short port_;
  std::optional<Proxy> proxy_;
  bool reusable_ = true;
};

}  // namespace platform::http
