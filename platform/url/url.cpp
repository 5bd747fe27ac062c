#include "platform/url/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>

#include "platform/text/text.hpp"

namespace platform::url {
namespace {

using platform::text::AppendHexByte;
using platform::text::FindBadEscape;
using platform::text::HexCase;
using platform::text::IsAsciiDigit;
using platform::text::IsAsciiLetter;
using platform::text::PercentDecode;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  AppendHexByte(out, c, HexCase::Upper);
}

// Where the components of a reference lie, by the split of RFC 3986 appendix B. Used to name the
// part an error falls in, and to find a password to mask, so it also works on texts that fail.
struct Layout {
  bool scheme = false;
  std::size_t authorityBegin = std::string_view::npos;  // after "//"
  std::size_t authorityEnd = std::string_view::npos;
  std::size_t pathBegin = 0;
  std::size_t pathEnd = 0;
  std::size_t queryEnd = 0;
};

Layout Split(std::string_view text) {
  Layout layout;
  std::size_t i = 0;
  if (!text.empty() && IsAsciiLetter(text[0])) {
    std::size_t j = 1;
    while (j < text.size() &&
           (IsAsciiLetter(text[j]) || IsAsciiDigit(text[j]) || text[j] == '+' || text[j] == '-' || text[j] == '.'))
      ++j;
    if (j < text.size() && text[j] == ':') {
      layout.scheme = true;
      i = j + 1;
    }
  }
  if (text.substr(i, 2) == "//") {
    layout.authorityBegin = i + 2;
    layout.authorityEnd = std::min(text.find_first_of("/?#", i + 2), text.size());
    i = layout.authorityEnd;
  }
  layout.pathBegin = i;
  layout.pathEnd = std::min(text.find_first_of("?#", i), text.size());
  layout.queryEnd = std::min(text.find('#', layout.pathEnd), text.size());
  return layout;
}

// Where the password of the user information lies, [begin, end); npos when there is none. With
// `stray`, for texts that fail: a password holding "/", "?" or "#" ends the authority early, so
// the user information is taken to run to the last "@" of the text.
std::pair<std::size_t, std::size_t> PasswordSpan(std::string_view text, bool stray) {
  constexpr std::pair<std::size_t, std::size_t> kNone{std::string_view::npos, std::string_view::npos};
  const Layout layout = Split(text);
  if (layout.authorityBegin == std::string_view::npos) return kNone;
  const std::string_view authority = text.substr(layout.authorityBegin, layout.authorityEnd - layout.authorityBegin);
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos && stray && text.rfind('@') != std::string_view::npos &&
      text.rfind('@') > layout.authorityEnd) {
    at = text.rfind('@') - layout.authorityBegin;
  }
  if (at == std::string_view::npos) return kNone;
  const std::size_t colon = text.substr(layout.authorityBegin, at).find(':');
  if (colon == std::string_view::npos) return kNone;
  return {layout.authorityBegin + colon + 1, layout.authorityBegin + at};
}

// A password in the user information never reaches a failure text.
std::string Masked(std::string_view text, bool stray = false) {
  const auto [begin, end] = PasswordSpan(text, stray);
  if (begin == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, begin)) + "xxxxx" + std::string(text.substr(end));
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (IsControl(c)) {
      out += "\\x";
      AppendHexByte(out, c, HexCase::Lower);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The whole UTF-8 sequence that starts at pos, so a non-ASCII character is shown whole.
std::string_view CharacterAt(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return text.substr(pos, length);
}

// uriparser reports only where the text stopped matching; this names what is wrong there.
std::string Reason(std::string_view text, std::size_t pos) {
  const Layout layout = Split(text);
  const auto invalid = [&](std::string_view where) {
    return "invalid character " + Quote(CharacterAt(text, pos)) + " in " + std::string(where);
  };
  if (layout.authorityBegin != std::string_view::npos && pos >= layout.authorityBegin && pos <= layout.authorityEnd) {
    const std::string_view upToPath = text.substr(0, layout.authorityEnd);
    const std::size_t at = upToPath.rfind('@');
    const std::size_t hostBegin =
        at == std::string_view::npos || at < layout.authorityBegin ? layout.authorityBegin : at + 1;
    if (pos < hostBegin) return invalid("user information");
    std::size_t hostEnd = layout.authorityEnd;
    if (hostBegin < text.size() && text[hostBegin] == '[') {
      const std::size_t close = upToPath.find(']', hostBegin);
      if (close == std::string_view::npos || pos <= close)
        return "invalid IP literal " + Quote(text.substr(hostBegin, layout.authorityEnd - hostBegin)) + " in host";
      hostEnd = close + 1;
    } else {
      hostEnd = std::min(upToPath.find(':', hostBegin), layout.authorityEnd);
    }
    if (pos >= hostEnd && hostEnd < layout.authorityEnd)
      return "invalid port " + Quote(text.substr(hostEnd, layout.authorityEnd - hostEnd)) + " after host";
    if (pos >= text.size()) return "unexpected end of URL";
    return invalid("host name");
  }
  if (pos >= text.size()) return "unexpected end of URL";
  if (pos < layout.pathEnd) {
    const bool firstSegment = text.substr(layout.pathBegin, pos - layout.pathBegin).find('/') == std::string_view::npos;
    if (!layout.scheme && layout.authorityBegin == std::string_view::npos && firstSegment && text[pos] == ':')
      return "first path segment in URL cannot contain colon";
    return invalid("path");
  }
  if (pos < layout.queryEnd) return invalid("query");
  return invalid("fragment");
}

std::string_view Range(const UriTextRangeA& range) {
  if (range.first == nullptr) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

// A URI whose members uriparser allocated; a call that fails frees what it allocated itself.
class ParsedUri {
 public:
  ParsedUri() = default;
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() {
    if (held_) uriFreeUriMembersA(&uri_);
  }
  UriUriA* get() { return &uri_; }
  // The result of the uriparser call that filled it.
  int Filled(int rc) {
    held_ = rc == URI_SUCCESS;
    return rc;
  }

 private:
  UriUriA uri_{};
  bool held_ = false;
};

// Parses text into parsed; failure texts quote text from `shownFrom` on, the part the setting gave.
Result<void> ParseInto(ParsedUri& parsed, std::string_view text, std::size_t shownFrom) {
  // A reason that points into the password would quote a part of it: it says where instead.
  const auto [passwordBegin, passwordEnd] = PasswordSpan(text, true);
  const bool strayPassword =
      passwordBegin != std::string_view::npos && passwordBegin != PasswordSpan(text, false).first;
  const auto fail = [&](std::size_t pos, const std::string& reason) {
    std::string why = reason;
    if (strayPassword) {
      why = "the password holds \"/\", \"?\" or \"#\" (write them as %2F, %3F and %23)";
    } else if (pos >= passwordBegin && pos < passwordEnd) {
      why = "invalid character or escape in the password (write it percent-encoded)";
    }
    return Fail("parse " + Quote(Masked(text.substr(shownFrom), true)) + ": " + why);
  };
  for (std::size_t i = 0; i < text.size(); ++i)
    if (IsControl(static_cast<unsigned char>(text[i]))) return fail(i, "invalid control character in URL");
  if (const std::size_t bad = FindBadEscape(text); bad != std::string_view::npos)
    return fail(bad, "invalid URL escape " + Quote(text.substr(bad, 3)));

  const char* errorPos = nullptr;
  const int rc = parsed.Filled(uriParseSingleUriExA(parsed.get(), text.data(), text.data() + text.size(), &errorPos));
  if (rc == URI_ERROR_MALLOC) return fail(std::string_view::npos, "out of memory");
  if (rc != URI_SUCCESS) {
    const std::size_t pos = errorPos == nullptr ? text.size() : static_cast<std::size_t>(errorPos - text.data());
    return fail(pos, Reason(text, pos));
  }
  return {};
}

Result<Url> ParseShown(std::string_view text, std::size_t shownFrom) {
  ParsedUri parsed;
  if (auto read = ParseInto(parsed, text, shownFrom); !read) return std::unexpected(std::move(read.error()));

  const UriUriA& uri = *parsed.get();
  Url url;
  url.scheme = Range(uri.scheme);
  url.hasAuthority = uri.hostText.first != nullptr;
  url.userInfo = Range(uri.userInfo);
  url.hasUserInfo = uri.userInfo.first != nullptr;
  const bool ipLiteral = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
  url.host = ipLiteral ? "[" + std::string(Range(uri.hostText)) + "]" : std::string(Range(uri.hostText));
  url.hostIsAddress = uri.hostData.ip4 != nullptr || uri.hostData.ip6 != nullptr;
  url.port = Range(uri.portText);
  url.query = Range(uri.query);
  url.hasQuery = uri.query.first != nullptr;

  // uriparser keeps the path only as segments; the valid text splits exactly by RFC 3986 appendix B.
  const Layout layout = Split(text);
  url.path = text.substr(layout.pathBegin, layout.pathEnd - layout.pathBegin);
  return url;
}

bool IsUnreserved(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string EscapeSegment(std::string_view segment) {
  std::string out;
  for (const char c : segment) {
    if (IsUnreserved(c) || std::string_view("$&+:=@").find(c) != std::string_view::npos) {
      out += c;
    } else {
      AppendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string EscapeQuery(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (IsUnreserved(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::vector<QueryParam> SplitQuery(std::string_view query) {
  std::vector<QueryParam> params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      params.push_back({PercentDecode(pair, true), ""});
    } else {
      params.push_back({PercentDecode(pair.substr(0, eq), true), PercentDecode(pair.substr(eq + 1), true)});
    }
  }
  return params;
}

}  // namespace

std::string MaskPassword(std::string_view text) { return Masked(text); }

Result<Url> Parse(std::string_view text) { return ParseShown(text, 0); }

Result<std::string> Resolve(std::string_view base, std::string_view reference) {
  ParsedUri baseUri, referenceUri, resolved;
  if (auto read = ParseInto(baseUri, base, 0); !read) return std::unexpected(std::move(read.error()));
  if (auto read = ParseInto(referenceUri, reference, 0); !read) return std::unexpected(std::move(read.error()));
  const auto fail = [&](std::string_view reason) {
    return Fail("resolve " + Quote(Masked(reference)) + " against " + Quote(Masked(base)) + ": " + std::string(reason));
  };
  const int rc = resolved.Filled(uriAddBaseUriA(resolved.get(), referenceUri.get(), baseUri.get()));
  if (rc == URI_ERROR_ADDBASE_REL_BASE) return fail("the base is not absolute");
  if (rc != URI_SUCCESS) return fail("out of memory");
  int chars = 0;
  if (uriToStringCharsRequiredA(resolved.get(), &chars) != URI_SUCCESS) return fail("cannot write the result");
  std::string text(static_cast<std::size_t>(chars) + 1, '\0');
  if (uriToStringA(text.data(), resolved.get(), chars + 1, nullptr) != URI_SUCCESS)
    return fail("cannot write the result");
  text.resize(static_cast<std::size_t>(chars));
  return text;
}

Result<Url> ParseWithDefaultScheme(std::string_view text, std::string_view scheme) {
  auto url = Parse(text);
  if (!url || !url->scheme.empty()) return url;
  std::string full(scheme);
  full += text.starts_with("//") ? ":" : "://";
  const std::size_t shownFrom = full.size();
  full += text;
  return ParseShown(full, shownFrom);
}

RequestUrl BuildRequestUrl(const Url& base, const std::vector<std::string>& segments,
                           const std::vector<QueryParam>& params) {
  std::string_view basePath = base.path;
  if (basePath.ends_with('/')) basePath.remove_suffix(1);
  RequestUrl out;
  std::string path(basePath);
  out.decodedPath = PercentDecode(basePath);
  for (const std::string& segment : segments) {
    path += '/';
    path += EscapeSegment(segment);
    out.decodedPath += '/';
    out.decodedPath += segment;
  }

  std::vector<QueryParam> query = SplitQuery(base.query);
  query.insert(query.end(), params.begin(), params.end());
  std::stable_sort(query.begin(), query.end(), [](const QueryParam& a, const QueryParam& b) { return a.key < b.key; });

  out.url = base.scheme.empty() ? "https" : base.scheme;
  out.url += ':';
  if (base.hasAuthority) {
    out.url += "//";
    if (base.hasUserInfo) out.url += base.userInfo + "@";
    out.url += base.host;
    if (!base.port.empty()) out.url += ":" + base.port;
  } else if (path.starts_with("//")) {
    // Without an authority, a path that begins with "//" would be read as one: its first
    // segment would become the host. An empty authority keeps it a path, with no host.
    out.url += "//";
  }
  out.url += path;
  for (std::size_t i = 0; i < query.size(); ++i) {
    out.url += i == 0 ? '?' : '&';
    out.url += EscapeQuery(query[i].key) + "=" + EscapeQuery(query[i].value);
  }
  return out;
}

}  // namespace platform::url
