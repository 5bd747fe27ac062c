/*
 * Turns a failed homeserver call into one sentence of advice, chosen by the failure's kind and,
 * for refused calls, by its HTTP status. Where the kind alone leaves the cause open, it makes
 * further requests: it tries the same host and port under the other scheme, or reads the
 * well-known document for another address. A URL is suggested as the fix for a wrong scheme only
 * after it answered, except for one hedged case of a bare 400. The rate limit is settled before
 * anything else, so a 429 leads to no further request.
 */
#include "check/remedies.hpp"

#include <chrono>
#include <cstdlib>

#include "check/calls/versions.hpp"
#include "check/calls/well-known.hpp"

namespace check {
namespace {

// A probe waits no longer than the TLS handshake's own limit.
constexpr std::chrono::seconds kProbeTimeLimit{10};

// Without a port no colon is written, so the scheme's default port applies; with one, it stays:
// example.org and 8448 give example.org:8448.
std::string Authority(const platform::url::Url& url) { return url.host + (url.port.empty() ? "" : ":" + url.port); }

// Whether a homeserver's client API answers at this URL.
bool Answers(const std::string& url) {
  auto client = matrixclient::NewClient(url, "", "", kProbeTimeLimit);
  // A client that could not be made counts as no answer, just like a failed call, so callers have
  // one negative case to handle.
  return client && check::calls::GetVersions(*client).has_value();
}

std::string WriteUrl(const std::string& url) { return "write homeserver_url: \"" + url + "\""; }

// The server name's client API elsewhere, as its /.well-known/matrix/client names it.
std::string ElsewhereRemedy(matrixclient::Client& client, const std::string& what) {
  const std::string root = client.HomeserverUrl.scheme + "://" + Authority(client.HomeserverUrl);
  auto baseUrl = check::calls::GetWellKnownBaseUrl(client);
  // A failed lookup and an empty address are treated alike: both end in the advice to ask for the
  // address.
  if (baseUrl && !baseUrl->empty()) {
    std::string url = *baseUrl;
    if (url.size() > 1 && url.ends_with('/')) url.pop_back();
    // Advice to write the address already in use would send the reader in a circle, so this case
    // points to the admin instead.
    if (url == root)
      return what + ", though " + root +
             "/.well-known/matrix/client names this address itself: ask the homeserver's admin";
    return what + ": the client API lives elsewhere, " + root + "/.well-known/matrix/client names " + url + "; " +
           WriteUrl(url);
  }
  return what + ", and " + root +
         "/.well-known/matrix/client names no homeserver: write the address of the homeserver's client API "
         "(ask its admin), e.g. https://matrix.example.org";
}

}  // namespace

std::optional<std::string> RateLimitRemedy(const platform::Error& failure, bool login) {
  if (failure.status != 429) return std::nullopt;
  // A negative value means that no waiting time is known. Otherwise milliseconds are rounded up,
  // so that nobody retries too early: 1500 ms becomes (1500 + 999) / 1000 = 2 s, while 2000 ms
  // stays 2 s.
  const std::string wait = failure.retryAfterMs >= 0
                               ? "wait " + std::to_string((failure.retryAfterMs + 999) / 1000) +
                                     " s (the homeserver asks for " + std::to_string(failure.retryAfterMs) + " ms)"
                               : std::string("wait a few seconds");
  if (!login) return "the homeserver's rate limit: " + wait + ", then check again";
  return "the homeserver's login limit, not the password: " + wait +
         ", then check again; every check and every run of the bot is a login, and Synapse by default lets 3 "
         "logins through, then about one every 6 s, and after 3 wrong passwords refuses even the right one for "
         "6-7 s";
}

std::string ReachRemedy(const platform::Error& failure, matrixclient::Client& client) {
  const platform::url::Url& url = client.HomeserverUrl;
  const std::string authority = Authority(url);
  const std::string other = (url.scheme == "https" ? "http://" : "https://") + authority;
  // Must come before the switch: a 429 in the Refused case would fall through its status tests and
  // end as a matter for the admin.
  if (auto rate = RateLimitRemedy(failure, false)) return *rate;
  switch (failure.kind) {
    case platform::Kind::Refused:
      if (failure.status == 404) return ElsewhereRemedy(client, "no Matrix client API at this address");
      // Matrix errors carry an errcode, so a 400 without one suggests that something other than
      // the client API replied.
      if (failure.status == 400 && failure.errcode.empty() && url.scheme == "http") {
        // What a web server answers a plain-HTTP request on its TLS port.
        if (Answers(other)) return "the port speaks TLS: " + WriteUrl(other);
        return "a 400 without a Matrix error often means the port expects TLS, though https:// did not answer "
               "here just now (is its certificate trusted?): " +
               WriteUrl(other) + " and check again";
      }
      if (failure.status >= 500)
        return "the homeserver, or the web server in front of it, failed: check again later, else ask the "
               "homeserver's admin";
      return "ask the homeserver's admin";
    case platform::Kind::NotDecoded:
      // Most often a web page: the server name's website, not its client API.
      return ElsewhereRemedy(client, "the answer is no Matrix answer (a web page?)");
    case platform::Kind::TimedOut:
    case platform::Kind::TlsHandshake:
    case platform::Kind::Exchange:
      // Speaking the wrong scheme to a port can show up as any of these three kinds, so the other
      // scheme is tried before the advice turns to host, port or proxy.
      if (Answers(other))
        return (url.scheme == "https" ? "the port speaks plain HTTP: " : "the port speaks TLS: ") + WriteUrl(other);
      if (failure.kind == platform::Kind::TimedOut)
        return "nothing answered in time: check host and port in homeserver_url; where the network allows no "
               "direct connection, set HTTPS_PROXY (HTTP_PROXY for http://) in the job's environment";
      return "check that the port in homeserver_url is the homeserver's " + url.scheme + " port";
    case platform::Kind::Connect:
      return "nothing accepts connections at " + authority +
             ": check the port in homeserver_url (Synapse's own is 8008, plain HTTP; behind a web server, https "
             "without a port) and that the homeserver runs";
    case platform::Kind::Resolve:
      return "the name " + url.host +
             " does not resolve: check the host in homeserver_url; a name known only behind a proxy needs "
             "HTTPS_PROXY in the job's environment";
    case platform::Kind::Untrusted:
      return "this machine does not trust the homeserver's certificate: for a private CA install its "
             "certificate with update-ca-certificates (or set SSL_CERT_FILE in the job's environment); a "
             "certificate for another name or out of date is for the homeserver's admin";
    case platform::Kind::FileNotRead:
      // The failure names the file of trusted certificates and why it was not read.
      if (std::getenv("SSL_CERT_FILE") != nullptr)
        return "set SSL_CERT_FILE to a PEM file of the trusted certificates that this user may read, or unset it";
      // Reached only with SSL_CERT_FILE unset, so the advice turns to the system's own
      // certificates.
      return "the system's trusted certificates are not readable: reinstall ca-certificates, or set SSL_CERT_FILE "
             "to a PEM file of the trusted certificates";
    case platform::Kind::Certificates:
      return "SSL_CERT_FILE or SSL_CERT_DIR names no usable certificates: fix it, or unset it for the system's own";
    case platform::Kind::Proxy:
      return "the proxy failed or refused the connection: ask its admin to allow " + authority +
             ", or, where the homeserver is reachable directly, add its host to NO_PROXY";
    default: return "check homeserver_url";
  }
}

std::optional<std::string> SchemeThatAnswers(const std::string& hostPort) {
  // Plain HTTP first: a TLS port refuses it at once, while a plain port lets a TLS hello time out.
  for (const char* scheme : {"http://", "https://"}) {
    // The first scheme that answers wins, and the https request is made only when http failed. The
    // URL returned is exactly the one that was probed.
    if (Answers(scheme + hostPort)) return scheme + hostPort;
  }
  return std::nullopt;
}

}  // namespace check
