#include "matrix-client/matrix-reference.hpp"

#include <algorithm>
#include <vector>

namespace matrixclient {
namespace {

constexpr std::string_view kPermalinkHost = "matrix.to";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool IsSigil(char c) { return c == '@' || c == '!' || c == '#' || c == '$'; }

std::optional<MatrixReference> ParseMatrixUri(std::string_view target) {
  std::string_view opaque = target.substr(std::string_view("matrix:").size());
  opaque = opaque.substr(0, opaque.find_first_of("?#"));
  const std::vector<std::string_view> segments = Split(opaque, '/');
  if (segments.size() != 2 && segments.size() != 4) return std::nullopt;
  char sigil = 0;
  if (segments[0] == "u" || segments[0] == "user") sigil = '@';
  else if (segments[0] == "r" || segments[0] == "room") sigil = '#';
  else if (segments[0] == "roomid") sigil = '!';
  if (sigil == 0 || segments[1].empty()) return std::nullopt;
  MatrixReference reference{sigil + std::string(segments[1]), ""};
  if (segments.size() == 4 && sigil != '@') {
    if ((segments[2] != "e" && segments[2] != "event") || segments[3].empty()) return std::nullopt;
    reference.secondary = '$' + std::string(segments[3]);
  }
  return reference;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the scheme and its colon at the start of a URL; 0 when there is none.
std::size_t SchemeLength(std::string_view url) {
  if (url.empty() || !IsAsciiLetter(url[0])) return 0;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i + 1;
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// The host of a URL with an authority, without user information and port; nullopt also when
// the port is not a number, which no URL parser reads.
std::optional<std::string_view> Host(std::string_view url) {
  url.remove_prefix(SchemeLength(url));
  if (!url.starts_with("//")) return std::nullopt;
  url.remove_prefix(2);
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An IP literal holds colons of its own.
  const std::size_t colon = authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
  if (colon == std::string_view::npos) return authority;
  const std::string_view port = authority.substr(colon + 1);
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return authority.substr(0, colon);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Escapes may spell bytes that are no UTF-8; they are kept as they are, so that they compare
  // with the link's text as decoded. The JSON writer writes each such byte as U+FFFD.
  return decoded;
}

std::optional<MatrixReference> ParsePermalink(std::string_view target) {
  const std::optional<std::string_view> host = Host(target);
  // A plain suffix test: the case of letters counts.
  if (!host || !host->ends_with(kPermalinkHost)) return std::nullopt;
  const std::size_t hash = target.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> fragment = PercentDecode(target.substr(hash + 1));
  if (!fragment) return std::nullopt;
  const std::vector<std::string_view> pieces = Split(std::string_view(*fragment).substr(0, fragment->find('?')), '/');
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  if (pieces[1].empty() || !IsSigil(pieces[1][0])) return std::nullopt;
  MatrixReference reference{std::string(pieces[1]), ""};
  if (pieces.size() == 3 && !pieces[2].empty()) {
    if (!IsSigil(pieces[2][0])) return std::nullopt;
    reference.secondary = pieces[2];
  }
  return reference;
}

}  // namespace

std::optional<MatrixReference> ParseMatrixReference(std::string_view target) {
  if (target.size() >= 7 && EqualsIgnoringCase(target.substr(0, 7), "matrix:")) return ParseMatrixUri(target);
  return ParsePermalink(target);
}

}  // namespace matrixclient
