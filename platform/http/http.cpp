#include "platform/http/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <string_view>

#include "platform/url/url.hpp"

namespace platform::http {
namespace {

class CurlLibrary {
 public:
  CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
  ~CurlLibrary() { curl_global_cleanup(); }
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The lower-case name wins over the upper-case one; an empty value counts as unset.
std::string Env(const char* name, const char* otherCase = nullptr) {
  for (const char* n : {name, otherCase}) {
    if (n == nullptr) continue;
    const char* value = std::getenv(n);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view StandardReason(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// What arrived of the answers of one request; a followed redirect starts a new answer.
struct Transfer {
  std::string statusLine;  // the last one, without its line end
  bool location = false;
  bool answered = false;        // the final answer's status line and headers are in
  bool redirecting = false;     // a redirect's headers are in; the next request is its
  bool sent = false;            // the request went out once
  bool retryStopped = false;    // curl wanted to send it again
  std::string failureBeforeRetry;
  std::string body;
  char errorText[CURL_ERROR_SIZE] = "";
};

long StatusCode(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  return std::strtol(std::string(statusLine.substr(space + 1, 3)).c_str(), nullptr, 10);
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
    transfer.statusLine = line;
    transfer.location = false;
    transfer.answered = false;
  } else if (line == "\r\n" || line == "\n") {
    // Informational answers and redirects that will be followed are not the answer yet.
    const long code = StatusCode(transfer.statusLine);
    transfer.redirecting = code >= 300 && code < 400 && transfer.location;
    transfer.answered = code >= 200 && !transfer.redirecting;
  } else if (StartsWithIgnoringCase(line, "location:")) {
    transfer.location = true;
  }
  return size * count;
}

// curl sends a request again on a fresh connection when a reused one died before any answer
// (and after an HTTP/2 refused stream); a request of ours goes out once, so that is stopped here.
// Requests that follow a redirect are let through.
int BeforeRequest(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.sent && !transfer.redirecting) {
    transfer.retryStopped = true;
    transfer.failureBeforeRetry = transfer.errorText;
    return CURL_PREREQFUNC_ABORT;
  }
  transfer.sent = true;
  transfer.redirecting = false;
  return CURL_PREREQFUNC_OK;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// "HTTP/1.1 502 Bad Gateway" gives "502 Bad Gateway"; without a reason phrase (always so in
// HTTP/2) the standard one stands in.
std::string StatusText(std::string_view statusLine, long code) {
  std::string_view rest;
  if (const std::size_t space = statusLine.find(' '); space != std::string_view::npos) rest = statusLine.substr(space + 1);
  std::string_view reason;
  if (const std::size_t space = rest.find(' '); space != std::string_view::npos) reason = rest.substr(space + 1);
  while (reason.ends_with(' ')) reason.remove_suffix(1);
  if (reason.empty()) reason = StandardReason(code);
  std::string text = std::to_string(code);
  if (!reason.empty()) text += " " + std::string(reason);
  return text;
}

// Proxies come from these variables only; curl's own reading (ALL_PROXY among others) stays off.
void SetProxy(CURL* easy, bool https, std::string& proxy, std::string& noProxy) {
  proxy = https ? Env("https_proxy", "HTTPS_PROXY") : Env("http_proxy", "HTTP_PROXY");
  noProxy = Env("no_proxy", "NO_PROXY");
  // Loopback is never proxied; "*" alone means no proxy at all and must stay alone.
  if (noProxy != "*") noProxy += noProxy.empty() ? "localhost,127.0.0.0/8,::1" : ",localhost,127.0.0.0/8,::1";
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
}

}  // namespace

struct Session::State {
  Easy easy;
  std::chrono::milliseconds timeLimit;
};

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::Create(std::chrono::milliseconds timeLimit) {
  static const CurlLibrary library;
  Easy easy(curl_easy_init());
  if (!easy) return Fail("cannot create an HTTP handle");
  return Session(std::make_unique<State>(State{std::move(easy), timeLimit}));
}

std::expected<Response, Failure> Session::Perform(const Request& request) {
  const auto noAnswer = [](std::string text) { return std::unexpected(Failure{Stage::NoAnswer, std::move(text)}); };

  // curl guesses a scheme for a URL without one and reads "https:///x" as the host "x": it only
  // ever gets a URL with a scheme of ours and a host.
  auto url = url::Parse(request.url);
  if (!url) return noAnswer(url.error().text);
  const bool https = EqualsIgnoringCase(url->scheme, "https");
  if (!https && !EqualsIgnoringCase(url->scheme, "http"))
    return noAnswer("unsupported protocol scheme \"" + url->scheme + "\"");
  if (url->host.empty()) return noAnswer("no Host in request URL");

  CURL* easy = state_->easy.get();

  HeaderList headers;
  const auto addHeader = [&headers](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (head == nullptr) return false;
    if (!headers) headers.reset(head);  // appending to a list keeps its head
    return true;
  };
  for (const Header& header : request.headers)
    if (!addHeader(header.name + ": " + header.value)) return noAnswer("out of memory");
  // No "Expect: 100-continue" wait on large bodies.
  if (!addHeader("Expect:")) return noAnswer("out of memory");

  Transfer transfer;
  std::string proxy, noProxy;
  const std::string caFile = Env("SSL_CERT_FILE");
  const std::string caDir = Env("SSL_CERT_DIR");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  if (request.hasBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  // A proxy's answer to CONNECT is no answer from the homeserver.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, BeforeRequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);

  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(state_->timeLimit.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);

  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The hashed directory loads only the roots a handshake needs; the whole bundle costs far more.
  curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, caDir.empty() ? "/etc/ssl/certs" : caDir.c_str());
  SetProxy(easy, https, proxy, noProxy);

  const CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  // The handle must not keep pointers to this call's locals; a reset keeps its open
  // connections, so the next request reuses this one's.
  curl_easy_reset(easy);
  if (rc != CURLE_OK) {
    std::string text = transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(rc);
    if (transfer.retryStopped)
      text = transfer.failureBeforeRetry.empty() ? "connection closed before an answer" : transfer.failureBeforeRetry;
    return std::unexpected(Failure{transfer.answered ? Stage::Body : Stage::NoAnswer, std::move(text)});
  }
  return Response{static_cast<int>(code), StatusText(transfer.statusLine, code), std::move(transfer.body)};
}

}  // namespace platform::http
