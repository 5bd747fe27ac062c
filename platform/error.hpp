#pragma once

#include <expected>
#include <string>

namespace platform {

// What a failure was made of. Callers that act on a failure look at these; the text is only shown.
enum class Kind {
  Other,
  FileNotRead,  // a file not opened or not read through
  NotDecoded,   // bytes that are not what they should be: YAML, JSON, the answer a call expects
  // An HTTP request that got no answer, or not all of it:
  Request,       // not made: its URL, method or headers
  Certificates,  // the trusted certificates not loaded
  Proxy,         // the proxy setting is unusable, or the proxy refused the tunnel
  Resolve,       // the host name not resolved
  Connect,       // no TCP connection
  TlsHandshake,  // no TLS session: the protocol, the expected name not set
  Untrusted,     // the peer's certificate did not verify: no trusted root, another name, out of date
  TimedOut,      // a time limit ran out, at whichever step
  Exchange,      // the connection failed or closed while the request went out or the answer came in
  Redirect,      // a redirect not followed, or one too many
  TooLarge,      // the answer's head or body beyond its limit
  // An answer:
  Refused,  // a status outside 2xx
};

// A failure carries the text that a fatal log line prints, and what the text was made from.
struct Error {
  std::string text;
  Kind kind = Kind::Other;
  int status = 0;               // the HTTP status of the answer, 0 when no answer came
  std::string errcode = {};     // the Matrix error code of a refusal, "" when it carried none
  long long retryAfterMs = -1;  // a refusal's "retry_after_ms" (rate limits), -1 when it gave none
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error{std::move(text)}); }
inline std::unexpected<Error> Fail(Kind kind, std::string text) {
  return std::unexpected(Error{std::move(text), kind});
}

}  // namespace platform
