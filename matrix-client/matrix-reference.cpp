#include "matrix-client/matrix-reference.hpp"

#include <algorithm>
#include <vector>

#include "platform/text/text.hpp"

namespace matrixclient {
namespace {

using platform::text::IsAsciiDigit;
using platform::text::IsAsciiLetter;

constexpr std::string_view kPermalinkHost = "matrix.to";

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
  if (segments[0] == "u" || segments[0] == "user")
    sigil = '@';
  else if (segments[0] == "r" || segments[0] == "room")
    sigil = '#';
  else if (segments[0] == "roomid")
    sigil = '!';
  if (sigil == 0 || segments[1].empty()) return std::nullopt;
  MatrixReference reference{sigil + std::string(segments[1]), ""};
  if (segments.size() == 4 && sigil != '@') {
    if ((segments[2] != "e" && segments[2] != "event") || segments[3].empty()) return std::nullopt;
    reference.secondary = '$' + std::string(segments[3]);
  }
  return reference;
}

// Length of the scheme and its colon at the start of a URL; 0 when there is none.
std::size_t SchemeLength(std::string_view url) {
  if (url.empty() || !IsAsciiLetter(url[0])) return 0;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i + 1;
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return 0;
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
  if (!std::ranges::all_of(port, IsAsciiDigit)) return std::nullopt;
  return authority.substr(0, colon);
}

std::optional<MatrixReference> ParsePermalink(std::string_view target) {
  const std::optional<std::string_view> host = Host(target);
  // A plain suffix test: the case of letters counts.
  if (!host || !host->ends_with(kPermalinkHost)) return std::nullopt;
  const std::size_t hash = target.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view escaped = target.substr(hash + 1);
  if (platform::text::FindBadEscape(escaped) != std::string_view::npos) return std::nullopt;
  // Escapes may spell bytes that are no UTF-8; they are kept as they are, so that they compare
  // with the link's text as decoded. The JSON writer writes each such byte as U+FFFD.
  const std::string fragment = platform::text::PercentDecode(escaped);
  const std::vector<std::string_view> pieces = Split(std::string_view(fragment).substr(0, fragment.find('?')), '/');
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
  if (target.size() >= 7 && platform::text::EqualsIgnoringAsciiCase(target.substr(0, 7), "matrix:"))
    return ParseMatrixUri(target);
  return ParsePermalink(target);
}

}  // namespace matrixclient
