#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <exception>
#include <optional>

#include "platform/http/connection.hpp"
#include "platform/http/http.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/redirect.hpp"
#include "platform/http/request.hpp"
#include "platform/http/target.hpp"
#include "platform/http/tls.hpp"

namespace platform::http {

struct Session::State {
  Limits limits;
  boost::asio::io_context io{1};
  std::optional<boost::asio::ssl::context> tls;  // made for the first https request
  std::unique_ptr<Connection> kept;              // the last connection, for the next request

  Result<boost::asio::ssl::context*> Tls() {
    if (!tls) {
      auto made = MakeTlsContext();
      if (!made) return std::unexpected(made.error());
      tls.emplace(*std::move(made));
    }
    return &*tls;
  }

  Result<Response> Hop(const Request& request, const Target& target, const Deadline& deadline) {
    auto proxy = ProxyFor(target);
    if (!proxy) return Fail(Kind::Proxy, proxy.error());
    auto wire = BuildRequest(request, target, *proxy && target.scheme == "http");
    if (!wire) return Fail(Kind::Request, wire.error());
    if (*proxy && target.scheme == "http" && (*proxy)->hasCredentials) {
      wire->set(boost::beast::http::field::proxy_authorization, BasicCredentials((*proxy)->credentials));
    }
    std::unique_ptr<Connection> connection = std::move(kept);
    if (!connection || !connection->Serves(target, *proxy) || !connection->Idle()) {
      connection.reset();
      auto opened = Connection::Open(
          io, target, *proxy, [this] { return Tls(); }, limits, deadline);
      if (!opened) return std::unexpected(std::move(opened.error()));
      connection = *std::move(opened);
    }
    auto answer = connection->Exchange(*wire, deadline);
    if (answer && connection->Reusable()) kept = std::move(connection);
    return answer;
  }

  Result<Response> Perform(const Request& request, std::chrono::milliseconds total) {
    const Deadline deadline{Clock::now() + total, total};
    auto first = ParseTarget(request.url);
    if (!first) return Fail(Kind::Request, first.error());
    // The caller's request until a redirect makes another: the body is not copied up front.
    const Request* current = &request;
    std::optional<Request> redirected;
    Target target = *first;
    for (int redirects = 0;; ++redirects) {
      auto answer = Hop(*current, target, deadline);
      if (!answer) return std::unexpected(answer.error());
      if (!IsRedirect(answer->status) || answer->location.empty()) return *std::move(answer);
      if (redirects == kMaxRedirects) {
        return Fail(Kind::Redirect, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
      }
      auto next = ResolveLocation(target, answer->location);
      if (!next) return Fail(Kind::Redirect, next.error());
      auto nextTarget = ParseTarget(*next);
      if (!nextTarget) return Fail(Kind::Redirect, nextTarget.error());
      if (auto allowed = MayFollow(target, *nextTarget); !allowed) {
        return Fail(Kind::Redirect, allowed.error());
      }
      redirected = Redirected(*current, answer->status, *std::move(next));
      current = &*redirected;
      target = *std::move(nextTarget);
    }
  }
};

Result<Session> Session::Create(const Limits& limits) {
  try {
    auto state = std::make_unique<State>();
    state->limits = limits;
    return Session(std::move(state));
  } catch (const std::exception& error) {
    return Fail(std::string("creating the HTTP session: ") + error.what());
  }
}

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Response> Session::Perform(const Request& request) { return Perform(request, state_->limits.total); }

Result<Response> Session::Perform(const Request& request, std::chrono::milliseconds timeLimit) {
  try {
    return state_->Perform(request, timeLimit);
  } catch (const std::exception& error) {
    // Asio and Beast report some failures (memory, a broken TLS context) by throwing.
    state_->kept.reset();
    return Fail(error.what());
  }
}

}  // namespace platform::http
