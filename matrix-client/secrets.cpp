#include "matrix-client/secrets.hpp"

#include <algorithm>

#include "platform/base64/base64.hpp"
#include "platform/http/proxy.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "platform/url/url.hpp"

namespace matrixclient {
namespace {

using platform::text::HexCase;

// `plus`: a space as "+", as in a query.
std::string PercentEncoded(std::string_view text, HexCase letters, bool plus = false) {
  std::string out;
  for (const char c : text) {
    if (platform::text::IsAsciiLetter(c) || platform::text::IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += c;
    } else if (plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      platform::text::AppendHexByte(out, static_cast<unsigned char>(c), letters);
    }
  }
  return out;
}

// JSON as writers that keep to ASCII have it: \uXXXX for everything beyond (surrogate pairs above
// U+FFFF) and for control characters, < > & unchanged.
std::string AsciiJson(std::string_view text) {
  std::string out;
  const auto unit = [&](unsigned value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += platform::text::HexDigit(value >> shift & 0xF, HexCase::Lower);
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(platform::text::utf8::SequenceLength(text, i), 1);
    const char32_t cp = platform::text::utf8::Decode(text, i, length);
    i += length;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp >= 0x7f) {
      if (cp >= 0x10000) {
        unit(static_cast<unsigned>(0xD800 + ((cp - 0x10000) >> 10)));
        unit(static_cast<unsigned>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        unit(static_cast<unsigned>(cp));
      }
    } else {
      out += static_cast<char>(cp);
    }
  }
  return out;
}

std::string Backslashed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Secrets Secrets::OfRun(std::string_view password, std::string_view homeserverUrl) {
  Secrets secrets;
  secrets.Add(password);
  if (auto url = platform::url::Parse(homeserverUrl); url && url->hasUserInfo) secrets.AddUserinfo(url->userInfo);
  for (const std::string& userinfo : platform::http::ProxyUserinfos()) secrets.AddUserinfo(userinfo);
  return secrets;
}

void Secrets::Add(std::string_view secret) {
  if (secret.empty()) return;
  std::string json;
  platform::json::AppendStringContent(json, secret);
  for (std::string form :
       {std::string(secret), json, AsciiJson(secret), Backslashed(secret), PercentEncoded(secret, HexCase::Upper),
        PercentEncoded(secret, HexCase::Lower), PercentEncoded(secret, HexCase::Upper, true)}) {
    if (std::ranges::find(forms_, form) == forms_.end()) forms_.push_back(std::move(form));
  }
  std::ranges::stable_sort(forms_, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void Secrets::AddUserinfo(std::string_view userinfo) {
  const auto colon = userinfo.find(':');
  if (colon == std::string_view::npos) return;  // a user name alone is no secret
  const std::string_view password = userinfo.substr(colon + 1);
  Add(password);
  Add(platform::text::PercentDecode(password));
  Add(platform::base64::Encode(userinfo));
  Add(platform::base64::Encode(platform::text::PercentDecode(userinfo)));
}

std::string Secrets::Hide(std::string_view text) const {
  std::string out(text);
  for (const std::string& form : forms_) {
    for (auto at = out.find(form); at != std::string::npos; at = out.find(form, at + 5))
      out.replace(at, form.size(), "xxxxx");
  }
  return out;
}

}  // namespace matrixclient
