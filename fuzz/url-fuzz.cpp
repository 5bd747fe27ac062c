// The homeserver URL and the request URLs built from it: what parses builds an absolute URL that
// parses again to the same server, with each call segment escaped as one path segment, and a
// failure text never shows the password of the user information.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/url/url.hpp"

namespace {

using fuzz::Require;
using platform::url::QueryParam;

// It holds letters and digits only, so percent-escaping leaves it unchanged and a plain substring
// search finds it in an error text.
constexpr std::string_view kSecret = "Pw0rdXyZ";

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte with upper-case hex: with an empty `keep`, a space becomes "%20" and the two
// bytes of "ä" become "%C3%A4".
std::string Escaped(std::string_view text, std::string_view keep) {
  std::string out;
  for (char c : text) {
    if (IsUnreserved(c) || keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      // Where char is signed, a byte such as 0xC3 is negative; without the cast it would index
      // before the table.
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it stays as it is: "%41" gives "A", "%4" stays "%4". Decoded
// output is not read again, so "%2541" gives "%41".
std::string Unescaped(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

bool IsUriCharacter(char c) {
  return IsUnreserved(c) || std::string_view(":/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

void CheckRequestUrl(const platform::url::Url& base, const std::vector<std::string>& segments,
                     const std::vector<QueryParam>& params) {
  const auto built = platform::url::BuildRequestUrl(base, segments, params);
  Require(std::all_of(built.url.begin(), built.url.end(), IsUriCharacter), "the request URL is URI characters only");
  // The character check above admits '#', so its absence needs a check of its own.
  Require(built.url.find('#') == std::string::npos, "no fragment is sent");

  // Each segment brings its own leading slash, so one trailing slash of the base is dropped: "/a/"
  // and "b" give "/a/b".
  std::string_view basePath = base.path;
  if (basePath.ends_with('/')) basePath.remove_suffix(1);
  std::string path(basePath);
  std::string decoded = Unescaped(basePath, false);
  for (const std::string& segment : segments) {
    // '/' and '%' are not in the kept set, so a segment cannot split in two or pass for an escape:
    // "a/b" becomes "a%2Fb", and "%41" becomes "%2541" while the decoded path keeps "%41".
    path += '/' + Escaped(segment, "$&+:=@");
    decoded += '/' + segment;
  }
  Require(built.decodedPath == decoded, "the decoded path is the base path's, then the segments as given");

  // The request URL names the same server, and its path is the escaped segments.
  const auto again = platform::url::Parse(built.url);
  Require(again.has_value(), "the request URL parses");
  Require(again->scheme == (base.scheme.empty() ? "https" : base.scheme), "the scheme is kept, https by default");
  Require(again->hasAuthority == base.hasAuthority && again->userInfo == base.userInfo && again->host == base.host &&
              again->port == base.port,
          "the request goes to the base URL's server");
  Require(again->path == path, "the path is the base path and the escaped segments");

  if (base.query.empty()) {
    std::vector<QueryParam> sorted = params;
    // The sort must be stable, since equal keys keep their given order: b=1, a=2, b=0 becomes
    // a=2&b=1&b=0.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    std::string query;
    for (const QueryParam& param : sorted) {
      if (!query.empty()) query += '&';
      query += Escaped(param.key, "") + '=' + Escaped(param.value, "");
    }
    // A query writes a space as '+'. A '+' in the data is already "%2B" here, and '%' only ever
    // starts an escape, so the replacement cannot hit anything but a space.
    for (std::size_t i = 0; i < query.size(); ++i) {
      if (query[i] == '%' && query.compare(i, 3, "%20") == 0) query.replace(i, 3, "+");
    }
    Require(again->query == query, "the query holds the parameters sorted by key");
  }
}

}  // namespace

// The order of the Consume calls decides which input bytes feed which value, so moving one changes
// what a saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(512);
  // Every call of the client starts with its path prefix.
  std::vector<std::string> segments = {"_matrix", "client", "r0"};
  for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 5); n > 0; --n) {
    segments.push_back(in.ConsumeRandomLengthString(64));
  }
  std::vector<QueryParam> params(in.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (QueryParam& param : params) param = {in.ConsumeRandomLengthString(16), in.ConsumeRandomLengthString(16)};

  // The cast keeps bytes from 0x80 up, as in UTF-8 letters, from counting as negative and so as
  // control characters.
  const bool control =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  const auto reference = platform::url::Parse(text);
  const auto homeserver = platform::url::ParseWithDefaultScheme(text, "https");
  for (const auto* parsed : {&reference, &homeserver}) {
    if (!*parsed) {
      Require(parsed->error().text.starts_with("parse \""), "a failure quotes the setting");
      continue;
    }
    Require(!control, "a control character fails the parse");
    CheckRequestUrl(**parsed, segments, params);
  }
  if (homeserver) Require(!homeserver->scheme.empty(), "a homeserver URL always has a scheme");

  // A password in the user information is never shown, whatever follows it.
  const std::string user = in.ConsumeRandomLengthString(8);
  // These characters would end or split the user information early, and the secret would no longer
  // be the password.
  if (user.find_first_of(":/?#@[]") == std::string::npos) {
    const std::string setting = "https://" + user + ":" + std::string(kSecret) + text;
    const auto parsed = platform::url::Parse(setting);
    // The authority ends at the first '/', '?' or '#'. Only an '@' before that makes the secret a
    // password: "x@h/p" has one, while in "x/@h" the secret stands where a port would, and a
    // failure may quote it.
    const bool userInfo = text.substr(0, text.find_first_of("/?#")).find('@') != std::string::npos;
    // A user or text that contains the secret itself could put it in the message by another way
    // than the password.
    if (!parsed && userInfo && user.find(kSecret) == std::string::npos && text.find(kSecret) == std::string::npos) {
      Require(parsed.error().text.find(kSecret) == std::string::npos, "a failure text hides the password");
    }
  }
  return 0;
}
