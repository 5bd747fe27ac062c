#include "platform/http/connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <charconv>
#include <limits>
#include <memory>

#include "platform/http/status-text.hpp"
#include "platform/http/tls.hpp"
#include "platform/text/text.hpp"

namespace platform::http {
namespace {

namespace bh = boost::beast::http;

const std::string kHeadersTooLong = "status line and headers exceed " + std::to_string(kHeaderLimit) + " bytes";
const std::string kBodyTooLong = "response body exceeds " + std::to_string(kBodyLimit) + " bytes";
const std::string kChunkLineTooLong =
    "a chunk header or the trailer exceeds " + std::to_string(kHeaderLimit) + " bytes";
constexpr std::string_view kStatusLineStart = "HTTP/";

bool TimedOut(const boost::system::error_code& error) { return error == boost::beast::error::timeout; }

// Beast wants a space after the status code; servers may end the status line right after it
// ("HTTP/1.1 503"), which other clients accept. The buffer holds at least the status line.
// Gives the number of bytes added.
std::size_t CompleteStatusLine(boost::beast::flat_buffer& buffer) {
  std::string bytes = boost::beast::buffers_to_string(buffer.cdata());
  const auto end = bytes.find("\r\n");
  if (end != 12 || !bytes.starts_with("HTTP/")) return 0;  // "HTTP/1.1 503" is 12 bytes
  bytes.insert(end, " ");
  buffer.consume(buffer.size());
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(bytes.size()), boost::asio::buffer(bytes)));
  return 1;
}

std::string_view Buffered(const boost::beast::flat_buffer& buffer) {
  const auto data = buffer.cdata();
  return {static_cast<const char*>(data.data()), data.size()};
}

// Bytes that no status line begins with: an HTTP/2 frame, a TLS record on a plain port, a
// protocol of another kind. Named by their first bytes, without waiting for more.
std::optional<std::string> NotHttp(std::string_view received) {
  const std::size_t n = std::min(received.size(), kStatusLineStart.size());
  if (received.substr(0, n) == kStatusLineStart.substr(0, n)) return std::nullopt;
  std::string text = "not an HTTP/1 answer: it begins with";
  for (const char c : received.substr(0, 8)) {
    text += ' ';
    platform::text::AppendHexByte(text, static_cast<unsigned char>(c), platform::text::HexCase::Lower);
  }
  // A TLS record: handshake or alert, version 3.x.
  if (received.size() >= 2 && (received[0] == 0x16 || received[0] == 0x15) && received[1] == 0x03) {
    text += " (TLS: the port wants https)";
  }
  return text;
}

// Failures before the head is whole.
Error NoAnswer(const boost::system::error_code& error, const Deadline& deadline) {
  if (error == bh::error::end_of_stream || error == boost::asio::error::eof ||
      error == boost::asio::ssl::error::stream_truncated) {
    return Error{"connection closed before an answer", Kind::Exchange};
  }
  if (TimedOut(error)) return Error{"reading the answer: " + deadline.Text(), Kind::TimedOut};
  return Error{"reading the answer: " + error.message(), Kind::Exchange};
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

Result<std::unique_ptr<Connection>> Connection::Open(boost::asio::io_context& io, const Target& target,
                                                     const std::optional<Proxy>& proxy,
                                                     const std::function<Result<boost::asio::ssl::context*>()>& tls,
                                                     const Limits& limits, const Deadline& deadline) {
  const std::string& host = proxy ? proxy->host : target.host;
  const std::string port = std::to_string(proxy ? proxy->port : target.port);
  const Deadline connectBy = deadline.Within(limits.connect);
  auto endpoints = Resolve(io, host, port, connectBy);
  if (!endpoints) return Fail(endpoints.error().kind, "lookup " + host + ": " + endpoints.error().text);

  Plain tcp(io);
  tcp.expires_at(connectBy.at);
  auto error = Wait(
      io, connectBy, [&] { tcp.close(); }, [&](auto handler) { tcp.async_connect(*endpoints, handler); });
  if (error) {
    return Fail(TimedOut(error) ? Kind::TimedOut : Kind::Connect,
                "connect to " + host + ":" + port + ": " + (TimedOut(error) ? connectBy.Text() : error.message()));
  }
  KeepAlive(tcp);
  std::unique_ptr<Connection> connection(new Connection(io, std::move(tcp), target, proxy));
  if (target.scheme != "https") return connection;

  if (proxy) {
    auto tunnel = connection->Tunnel(target, *proxy, connectBy);
    if (!tunnel) return std::unexpected(tunnel.error());
  }
  auto context = tls();
  if (!context) return std::unexpected(context.error());
  auto secured = connection->StartTls(**context, target, deadline.Within(limits.handshake));
  if (!secured) return std::unexpected(secured.error());
  return connection;
}

Connection::Connection(boost::asio::io_context& io, Plain tcp, const Target& target, const std::optional<Proxy>& proxy)
    : io_(io), stream_(std::move(tcp)), scheme_(target.scheme), host_(target.host), port_(target.port), proxy_(proxy) {}

Connection::Plain& Connection::Tcp() {
  if (auto* tls = std::get_if<Tls>(&stream_)) return tls->next_layer();
  return std::get<Plain>(stream_);
}

template <class Start>
boost::system::error_code Connection::Await(const Deadline& deadline, Start&& start, std::size_t* transferred) {
  return std::visit(
      [&](auto& stream) {
        return Wait(
            io_, deadline, [this] { Tcp().close(); }, [&](auto handler) { start(stream, handler); }, transferred);
      },
      stream_);
}

Result<void> Connection::Tunnel(const Target& target, const Proxy& proxy, const Deadline& deadline) {
  bh::request<bh::empty_body> connect{bh::verb::connect, HostPort(target), 11};
  connect.set(bh::field::host, HostPort(target));
  if (proxy.hasCredentials) connect.set(bh::field::proxy_authorization, BasicCredentials(proxy.credentials));
  const std::string what = "proxy tunnel to " + HostPort(target) + ": ";
  Tcp().expires_at(deadline.at);
  const auto error = Await(deadline, [&](auto& stream, auto handler) { bh::async_write(stream, connect, handler); });
  if (error) {
    return Fail(TimedOut(error) ? Kind::TimedOut : Kind::Proxy,
                what + (TimedOut(error) ? deadline.Text() : error.message()));
  }
  // Read as every other answer, but an answer to CONNECT has no body.
  std::optional<ResponseParser> parser;
  auto head = ReadFinalHead(parser, deadline, true);
  if (!head) return Fail(head.error().kind == Kind::TimedOut ? Kind::TimedOut : Kind::Proxy, what + head.error().text);
  if (parser->Status() / 100 != 2) return Fail(Kind::Proxy, what + StatusText(parser->Status(), parser->Reason()));
  buffer_.consume(buffer_.size());
  return {};
}

Result<void> Connection::StartTls(boost::asio::ssl::context& context, const Target& target, const Deadline& deadline) {
  Plain tcp = std::move(std::get<Plain>(stream_));  // not moved from inside emplace, which ends it first
  stream_.emplace<Tls>(std::move(tcp), context);
  Tls& stream = std::get<Tls>(stream_);
  if (!ExpectPeer(stream.native_handle(), target)) {
    return Fail(Kind::TlsHandshake, "TLS with " + target.host + ": cannot set the expected name");
  }
  Tcp().expires_at(deadline.at);
  const auto error = Wait(
      io_, deadline, [this] { Tcp().close(); },
      [&](auto handler) { stream.async_handshake(boost::asio::ssl::stream_base::client, handler); });
  if (error) {
    const std::string why = TimedOut(error) ? deadline.Text() : HandshakeError(stream.native_handle(), error.message());
    const Kind kind = TimedOut(error)                           ? Kind::TimedOut
                      : PeerNotVerified(stream.native_handle()) ? Kind::Untrusted
                                                                : Kind::TlsHandshake;
    return Fail(kind, "TLS handshake with " + target.host + ": " + why);
  }
  return {};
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

Result<void> Connection::ReadMore(std::size_t most, const Deadline& deadline) {
  std::size_t read = 0;
  const auto error = Await(
      deadline,
      [&](auto& stream, auto handler) {
        stream.async_read_some(buffer_.prepare(std::min<std::size_t>(4096, most)), handler);
      },
      &read);
  buffer_.commit(read);
  if (error) return std::unexpected(NoAnswer(error, deadline));
  return {};
}

Result<void> Connection::ReadHead(ResponseParser& parser, const Deadline& deadline) {
  // The status line first: what is not HTTP fails on its first bytes, and a status line that
  // ends after the code is completed before Beast reads it. Each byte is looked at once.
  std::size_t scanned = 0;
  while (Buffered(buffer_).find("\r\n", scanned) == std::string_view::npos) {
    if (auto other = NotHttp(Buffered(buffer_))) return Fail(Kind::Exchange, *other);
    if (buffer_.size() >= kHeaderLimit) return Fail(Kind::TooLarge, kHeadersTooLong);
    scanned = buffer_.size() > 0 ? buffer_.size() - 1 : 0;
    if (auto more = ReadMore(kHeaderLimit - buffer_.size(), deadline); !more) return more;
  }
  if (auto other = NotHttp(Buffered(buffer_))) return Fail(Kind::Exchange, *other);
  const std::size_t added = CompleteStatusLine(buffer_);
  // Then the rest of the head: one bound for the status line and all headers together, however
  // the peer splits them.
  scanned = 0;
  std::size_t end;
  while ((end = Buffered(buffer_).find("\r\n\r\n", scanned)) == std::string_view::npos) {
    if (buffer_.size() - added >= kHeaderLimit) return Fail(Kind::TooLarge, kHeadersTooLong);
    scanned = buffer_.size() > 3 ? buffer_.size() - 3 : 0;
    if (auto more = ReadMore(kHeaderLimit + added - buffer_.size(), deadline); !more) return more;
  }
  if (end + 4 - added > kHeaderLimit) return Fail(Kind::TooLarge, kHeadersTooLong);
  parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit + added));
  boost::system::error_code error;
  buffer_.consume(parser.put(buffer_.data(), error));
  if (!error && !parser.is_header_done()) error = bh::error::need_more;  // Beast takes a whole head at once
  if (error) return Fail(Kind::Exchange, "reading the answer: " + error.message());
  return {};
}

Result<void> Connection::ReadFinalHead(std::optional<ResponseParser>& parser, const Deadline& deadline, bool noBody) {
  for (;;) {
    parser.emplace();
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());  // checked once the head is in
    if (noBody) parser->skip(true);
    if (auto head = ReadHead(*parser, deadline); !head) return head;
    // An interim answer: the final one follows.
    if (parser->Status() / 100 != 1 || parser->Status() == 101) return {};
  }
}

Result<void> Connection::ReadBody(ResponseParser& parser, const Deadline& deadline) {
  // (A 204 or 304 answer has no body, whatever length it announces.)
  if (!parser.is_done() && parser.content_length().value_or(0) > kBodyLimit) {
    return std::unexpected(Error{kBodyTooLong, Kind::TooLarge, parser.Status()});
  }
  parser.body_limit(kBodyLimit);  // chunked and until-close bodies, counted as they arrive
  const auto error =
      Await(deadline, [&](auto& stream, auto handler) { bh::async_read(stream, buffer_, parser, handler); });
  if (error == bh::error::body_limit) return std::unexpected(Error{kBodyTooLong, Kind::TooLarge, parser.Status()});
  if (error == bh::error::buffer_overflow) {
    return std::unexpected(Error{kChunkLineTooLong, Kind::TooLarge, parser.Status()});
  }
  if (error) {
    if (TimedOut(error))
      return std::unexpected(Error{"reading the body: " + deadline.Text(), Kind::TimedOut, parser.Status()});
    return std::unexpected(Error{"reading the body: " + error.message(), Kind::Exchange, parser.Status()});
  }

  return {};
}

Result<Response> Connection::Exchange(const WireRequest& request, const Deadline& deadline) {
  reusable_ = false;
  Tcp().expires_at(deadline.at);
  const auto error = Await(deadline, [&](auto& stream, auto handler) { bh::async_write(stream, request, handler); });
  if (error) {
    if (TimedOut(error)) return Fail(Kind::TimedOut, "sending the request: " + deadline.Text());
    return Fail(Kind::Exchange, "sending the request: " + error.message());
  }

  std::optional<ResponseParser> parser;
  if (auto head = ReadFinalHead(parser, deadline, false); !head) return std::unexpected(head.error());
  if (auto body = ReadBody(*parser, deadline); !body) return std::unexpected(body.error());
  reusable_ = parser->keep_alive() && !parser->DoubtfulFraming();
  return Response{parser->Status(), StatusText(parser->Status(), parser->Reason()), std::move(parser->Body()),
                  parser->Location()};
}

}  // namespace platform::http
