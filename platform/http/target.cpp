#include "platform/http/target.hpp"

#include <uriparser/Uri.h>

#include <charconv>

#include "platform/text/text.hpp"

namespace platform::http {
namespace {

// A parsed URI whose members uriparser allocated.
class Uri {
 public:
  Uri() = default;
  Uri(const Uri&) = delete;
  Uri& operator=(const Uri&) = delete;
  ~Uri() {
    if (parsed_) uriFreeUriMembersA(&uri_);
  }

  bool Parse(std::string_view text) {
    const char* errorPos = nullptr;
    parsed_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
    return parsed_;
  }
  UriUriA* get() { return &uri_; }
  const UriUriA& operator*() const { return uri_; }
  void MarkParsed() { parsed_ = true; }

 private:
  UriUriA uri_{};
  bool parsed_ = false;
};

std::string Text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

}  // namespace

bool Target::SameOrigin(const Target& other) const {
  return scheme == other.scheme && port == other.port && text::EqualsIgnoringAsciiCase(host, other.host);
}

std::expected<Target, std::string> ParseTarget(std::string_view url) {
  Uri uri;
  if (!uri.Parse(url)) return std::unexpected("invalid URL \"" + std::string(url) + "\"");
  Target target;
  target.scheme = text::LowerAscii(Text((*uri).scheme));
  if (target.scheme != "http" && target.scheme != "https") {
    return std::unexpected("unsupported protocol scheme \"" + Text((*uri).scheme) + "\"");
  }
  target.host = Text((*uri).hostText);
  if (target.host.empty()) return std::unexpected("no Host in request URL");
  target.ipLiteral = (*uri).hostData.ip4 != nullptr || (*uri).hostData.ip6 != nullptr;
  const bool ip6 = (*uri).hostData.ip6 != nullptr || (*uri).hostData.ipFuture.first != nullptr;

  const unsigned short defaultPort = target.scheme == "https" ? 443 : 80;
  target.port = defaultPort;
  const std::string portText = Text((*uri).portText);
  if (!portText.empty()) {
    unsigned int port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
      return std::unexpected("invalid port \"" + portText + "\" in URL");
    }
    target.port = static_cast<unsigned short>(port);
  }
  target.authority = ip6 ? "[" + target.host + "]" : target.host;
  if (target.port != defaultPort) target.authority += ":" + std::to_string(target.port);

  for (const UriPathSegmentA* segment = (*uri).pathHead; segment != nullptr; segment = segment->next) {
    target.path += "/" + Text(segment->text);
  }
  if (target.path.empty()) target.path = "/";
  if ((*uri).query.first != nullptr) target.path += "?" + Text((*uri).query);

  target.hasUserinfo = (*uri).userInfo.first != nullptr;
  target.userinfo = text::PercentDecode(Text((*uri).userInfo));
  return target;
}

std::expected<std::string, std::string> ResolveReference(std::string_view base, std::string_view reference) {
  Uri baseUri, referenceUri, resolved;
  if (!baseUri.Parse(base) || !referenceUri.Parse(reference)) {
    return std::unexpected("invalid redirect location \"" + std::string(reference) + "\"");
  }
  if (uriAddBaseUriA(resolved.get(), referenceUri.get(), baseUri.get()) != URI_SUCCESS) {
    return std::unexpected("invalid redirect location \"" + std::string(reference) + "\"");
  }
  resolved.MarkParsed();
  int chars = 0;
  if (uriToStringCharsRequiredA(resolved.get(), &chars) != URI_SUCCESS) {
    return std::unexpected("invalid redirect location \"" + std::string(reference) + "\"");
  }
  std::string text(static_cast<std::size_t>(chars) + 1, '\0');
  if (uriToStringA(text.data(), resolved.get(), chars + 1, nullptr) != URI_SUCCESS) {
    return std::unexpected("invalid redirect location \"" + std::string(reference) + "\"");
  }
  text.resize(static_cast<std::size_t>(chars));
  return text;
}

}  // namespace platform::http
