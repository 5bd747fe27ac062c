#include "platform/http/connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <memory>

#include "platform/http/status-text.hpp"
#include "platform/http/tls.hpp"

namespace platform::http {
namespace {

namespace bh = boost::beast::http;

const std::string kHeadersTooLong = "status line and headers exceed " + std::to_string(kHeaderLimit) + " bytes";
const std::string kBodyTooLong = "response body exceeds " + std::to_string(kBodyLimit) + " bytes";
const std::string kChunkLineTooLong =
    "a chunk header or the trailer exceeds " + std::to_string(kHeaderLimit) + " bytes";

bool TimedOut(const boost::system::error_code& error) { return error == boost::beast::error::timeout; }

// Beast wants a space after the status code; servers may end the status line right after it
// ("HTTP/1.1 503"), which other clients accept. The buffer holds at least the status line.
void CompleteStatusLine(boost::beast::flat_buffer& buffer) {
  std::string bytes = boost::beast::buffers_to_string(buffer.cdata());
  const auto end = bytes.find("\r\n");
  if (end != 12 || !bytes.starts_with("HTTP/")) return;  // "HTTP/1.1 503" is 12 bytes
  bytes.insert(end, " ");
  buffer.consume(buffer.size());
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(bytes.size()), boost::asio::buffer(bytes)));
}

std::string_view Buffered(const boost::beast::flat_buffer& buffer) {
  const auto data = buffer.cdata();
  return {static_cast<const char*>(data.data()), data.size()};
}

// The reason phrase as the status line has it. (Beast's parser reports a standard phrase in
// place of an empty one.)
std::string ReceivedReason(const boost::beast::flat_buffer& buffer) {
  const std::string_view line = Buffered(buffer).substr(0, Buffered(buffer).find("\r\n"));
  const auto code = line.find(' ');
  if (code == std::string_view::npos || line.size() <= code + 5) return {};
  return std::string(line.substr(code + 5));
}

void KeepAlive(boost::beast::tcp_stream& tcp) {
  const int fd = tcp.socket().native_handle();
  const int on = 1, seconds = static_cast<int>(kKeepAliveInterval.count());
  // Best effort: a socket without keep-alive still works.
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

std::string HostPort(const Target& target) {
  return (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) + ":" +
         std::to_string(target.port);
}

// Asks the proxy for a tunnel to the target.
Result<void> Tunnel(boost::asio::io_context& io, boost::beast::tcp_stream& tcp,
                                        const Target& target, const Proxy& proxy, const std::string& limitText) {
  bh::request<bh::empty_body> connect{bh::verb::connect, HostPort(target), 11};
  connect.set(bh::field::host, HostPort(target));
  if (proxy.hasCredentials) connect.set(bh::field::proxy_authorization, BasicCredentials(proxy.credentials));
  auto error = Wait(io, [&](auto handler) { bh::async_write(tcp, connect, handler); });
  bh::response_parser<bh::empty_body> parser;
  parser.skip(true);  // an answer to CONNECT has no body
  boost::beast::flat_buffer buffer;
  if (!error) error = Wait(io, [&](auto handler) { bh::async_read(tcp, buffer, parser, handler); });
  const std::string what = "proxy tunnel to " + HostPort(target) + ": ";
  if (error) return Fail(TimedOut(error) ? Kind::TimedOut : Kind::Proxy, what + (TimedOut(error) ? limitText : error.message()));
  const auto& answer = parser.get();
  if (answer.result_int() / 100 != 2) {
    return Fail(Kind::Proxy, what + StatusText(static_cast<int>(answer.result_int()),
                                               {answer.reason().data(), answer.reason().size()}));
  }
  return {};
}

// Name resolution through the system's resolver, on Asio's resolver thread so that the limit
// holds: when it runs out, the wait ends and a lookup still under way is left to finish on its
// own (its answer is then dropped).
// The failure's text is the reason alone.
Result<boost::asio::ip::tcp::resolver::results_type> Resolve(boost::asio::io_context& io, const std::string& host,
                                                             const std::string& port, const Deadline& by) {
  using Results = boost::asio::ip::tcp::resolver::results_type;
  // An address needs no lookup, and so no resolver thread.
  boost::system::error_code notAnAddress;
  const auto address = boost::asio::ip::make_address(host, notAnAddress);
  unsigned short number = 0;
  if (!notAnAddress && std::from_chars(port.data(), port.data() + port.size(), number).ec == std::errc()) {
    return Results::create(boost::asio::ip::tcp::endpoint(address, number), host, port);
  }
  struct Outcome {
    std::optional<boost::system::error_code> error;
    Results results;
    bool expired = false;
  };
  // Shared with the handlers, which may run after this function has returned.
  auto outcome = std::make_shared<Outcome>();
  boost::asio::ip::tcp::resolver resolver(io);
  resolver.async_resolve(host, port, [outcome](const boost::system::error_code& error, Results results) {
    outcome->error = error;
    outcome->results = std::move(results);
  });
  boost::asio::steady_timer timer(io, by.at);
  timer.async_wait([outcome](const boost::system::error_code& error) {
    if (!error) outcome->expired = true;
  });
  io.restart();
  while (!outcome->error && !outcome->expired && io.run_one() > 0) {
  }
  timer.cancel();
  if (!outcome->error) {
    resolver.cancel();
    return Fail(Kind::TimedOut, by.Text());
  }
  if (*outcome->error) return Fail(Kind::Resolve, outcome->error->message());
  return std::move(outcome->results);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::Open(
    boost::asio::io_context& io, const Target& target, const std::optional<Proxy>& proxy,
    const std::function<std::expected<boost::asio::ssl::context*, std::string>()>& tls, const Limits& limits,
    const Deadline& deadline) {
  const std::string& host = proxy ? proxy->host : target.host;
  const std::string port = std::to_string(proxy ? proxy->port : target.port);
  const Deadline connectBy = deadline.Within(limits.connect);
  auto endpoints = Resolve(io, host, port, connectBy);
  if (!endpoints) return Fail(endpoints.error().kind, "lookup " + host + ": " + endpoints.error().text);

  Plain tcp(io);
  tcp.expires_at(connectBy.at);
  auto error = Wait(io, [&](auto handler) { tcp.async_connect(*endpoints, handler); });
  if (error) {
    return Fail(TimedOut(error) ? Kind::TimedOut : Kind::Connect,
                "connect to " + host + ":" + port + ": " + (TimedOut(error) ? connectBy.Text() : error.message()));
  }
  KeepAlive(tcp);
  if (target.scheme != "https") {
    return std::unique_ptr<Connection>(new Connection(io, std::move(tcp), target, proxy));
  }

  if (proxy) {
    auto tunnel = Tunnel(io, tcp, target, *proxy, connectBy.Text());
    if (!tunnel) return std::unexpected(tunnel.error());
  }
  auto context = tls();
  if (!context) return Fail(Kind::Certificates, context.error());
  Tls stream(std::move(tcp), **context);
  if (!ExpectPeer(stream.native_handle(), target)) {
    return Fail(Kind::TlsHandshake, "TLS with " + target.host + ": cannot set the expected name");
  }
  const Deadline handshakeBy = deadline.Within(limits.handshake);
  stream.next_layer().expires_at(handshakeBy.at);
  error = Wait(io, [&](auto handler) { stream.async_handshake(boost::asio::ssl::stream_base::client, handler); });
  if (error) {
    const std::string why =
        TimedOut(error) ? handshakeBy.Text() : HandshakeError(stream.native_handle(), error.message());
    const Kind kind = TimedOut(error)                             ? Kind::TimedOut
                      : PeerNotVerified(stream.native_handle()) ? Kind::Untrusted
                                                                : Kind::TlsHandshake;
    return Fail(kind, "TLS handshake with " + target.host + ": " + why);
  }
  return std::unique_ptr<Connection>(new Connection(io, std::move(stream), target, proxy));
}

Connection::Connection(boost::asio::io_context& io, std::variant<Plain, Tls> stream, const Target& target,
                       const std::optional<Proxy>& proxy)
    : io_(io), stream_(std::move(stream)), scheme_(target.scheme), host_(target.host), port_(target.port),
      proxy_(proxy) {}

Connection::Plain& Connection::Tcp() {
  if (auto* tls = std::get_if<Tls>(&stream_)) return tls->next_layer();
  return std::get<Plain>(stream_);
}

bool Connection::Serves(const Target& target, const std::optional<Proxy>& proxy) const {
  Target self;
  self.scheme = scheme_;
  self.host = host_;
  self.port = port_;
  return target.SameOrigin(self) && proxy == proxy_;
}

bool Connection::Idle() {
  if (!reusable_ || buffer_.size() > 0) return false;
  pollfd peer{Tcp().socket().native_handle(), POLLIN, 0};
  return ::poll(&peer, 1, 0) == 0;
}

Result<Answer> Connection::Exchange(const WireRequest& request, const Deadline& deadline) {
  // status: the answer's, once its head is in.
  const auto failed = [&](const boost::system::error_code& error, const std::string& what, int status = 0) {
    if (TimedOut(error)) return Error{what + deadline.Text(), Kind::TimedOut, status};
    return Error{what + error.message(), Kind::Exchange, status};
  };
  const auto noAnswer = [&](const boost::system::error_code& error) {
    if (error == bh::error::end_of_stream) return Error{"connection closed before an answer", Kind::Exchange};
    return failed(error, "reading the answer: ");
  };
  reusable_ = false;
  Tcp().expires_at(deadline.at);
  auto error = std::visit(
      [&](auto& stream) { return Wait(io_, [&](auto handler) { bh::async_write(stream, request, handler); }); },
      stream_);
  if (error) return std::unexpected(failed(error, "sending the request: "));

  for (;;) {
    // The body goes into a buffer sequence, which reserves nothing for an announced length.
    bh::response_parser<bh::dynamic_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // checked once the headers are in
    // Waiting for the end of the status line: the header limit covers it too, and each byte is
    // looked at once.
    std::size_t scanned = 0;
    while (!error && Buffered(buffer_).find("\r\n", scanned) == std::string_view::npos) {
      if (buffer_.size() >= kHeaderLimit) return Fail(Kind::TooLarge, kHeadersTooLong);
      scanned = buffer_.size() > 0 ? buffer_.size() - 1 : 0;
      std::size_t read = 0;
      error = std::visit(
          [&](auto& stream) {
            return Wait(
                io_,
                [&](auto handler) {
                  stream.async_read_some(buffer_.prepare(std::min<std::size_t>(4096, kHeaderLimit - buffer_.size())),
                                         handler);
                },
                &read);
          },
          stream_);
      buffer_.commit(read);
    }
    if (error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated) {
      error = bh::error::end_of_stream;
    }
    if (error) return std::unexpected(noAnswer(error));
    std::string reason = ReceivedReason(buffer_);
    CompleteStatusLine(buffer_);
    error = std::visit(
        [&](auto& stream) {
          return Wait(io_, [&](auto handler) { bh::async_read_header(stream, buffer_, parser, handler); });
        },
        stream_);
    if (error == bh::error::header_limit || error == bh::error::buffer_overflow) {
      return Fail(Kind::TooLarge, kHeadersTooLong);
    }
    if (error) return std::unexpected(noAnswer(error));
    const int status = static_cast<int>(parser.get().result_int());
    if (status / 100 == 1 && status != 101) continue;  // an interim answer: the final one follows

    // (A 204 or 304 answer has no body, whatever length it announces.)
    if (!parser.is_done() && parser.content_length().value_or(0) > kBodyLimit) {
      return std::unexpected(Error{kBodyTooLong, Kind::TooLarge, status});
    }
    parser.body_limit(kBodyLimit);  // chunked and until-close bodies, counted as they arrive
    error = std::visit(
        [&](auto& stream) { return Wait(io_, [&](auto handler) { bh::async_read(stream, buffer_, parser, handler); }); },
        stream_);
    if (error == bh::error::body_limit) return std::unexpected(Error{kBodyTooLong, Kind::TooLarge, status});
    if (error == bh::error::buffer_overflow) return std::unexpected(Error{kChunkLineTooLong, Kind::TooLarge, status});
    if (error) return std::unexpected(failed(error, "reading the body: ", status));
    reusable_ = parser.keep_alive();
    auto message = parser.release();
    Answer answer;
    answer.status = status;
    answer.reason = std::move(reason);
    if (auto location = message.find(bh::field::location); location != message.end()) {
      answer.location = std::string(location->value());
    }
    answer.body = boost::beast::buffers_to_string(message.body().data());
    return answer;
  }
}

}  // namespace platform::http
