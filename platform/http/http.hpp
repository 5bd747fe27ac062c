#pragma once

// One HTTP request per call, over a session that keeps its connection for the next call.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "POST", "PUT", ...
  std::string url;     // absolute; scheme http or https
  std::vector<Header> headers;
  std::string body;
  bool hasBody = false;
};

struct Response {
  int status = 0;
  std::string statusText;  // the code and the reason phrase of the last status line, e.g. "502 Bad Gateway"
  std::string body;        // read whole
  std::string location;    // the Location header, empty when none
};

// The time limits of one request. Connecting (name resolution, TCP, a proxy's tunnel) and the
// TLS handshake each have their own, and all of it stays within the total.
struct Limits {
  std::chrono::milliseconds total;  // from connecting to the end of the body
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  std::chrono::milliseconds handshake = std::chrono::seconds(10);
};

class Session {
 public:
  // timeLimit: total time for one request, from connecting to the end of the body.
  static Result<Session> Create(std::chrono::milliseconds timeLimit) { return Create(Limits{timeLimit}); }
  static Result<Session> Create(const Limits& limits);

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Sends the request once (no retry of any kind); follows up to 10 redirects of 301, 302, 303,
  // 307 and 308 (after 301, 302 and 303 as a GET without the body), only to the same scheme,
  // host and port or from http to https on the same host with the default ports. Only http and https, certificates and
  // host names always verified. Reads, at every call, HTTP_PROXY / http_proxy, HTTPS_PROXY / https_proxy and NO_PROXY /
  // no_proxy (upper case first; loopback never proxied), SSL_CERT_FILE and SSL_CERT_DIR (else the
  // system's certificate directory), and nothing else.
  // A failure's text is its cause, e.g. "connect to 127.0.0.1:8008: Connection refused"; its kind
  // says which step failed, and its status is the answer's when the body failed after the head.
  Result<Response> Perform(const Request& request);
  // The same within a total time limit of its own instead of the session's, connecting included
  // (the connect and handshake limits still apply within it).
  Result<Response> Perform(const Request& request, std::chrono::milliseconds timeLimit);

 private:
  struct State;
  explicit Session(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::http
