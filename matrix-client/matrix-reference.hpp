#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace matrixclient {

// The base of the permalinks that the plain-text fallback writes.
inline constexpr std::string_view kPermalinkBase = "https://matrix.to/#/";

// A link target that names a Matrix entity. Both identifiers start with their sigil:
// '@' user, '!' room, '#' room alias, '$' event.
struct MatrixReference {
  std::string primary;
  std::string secondary;  // normally an event; empty when there is none
};

// A "matrix:" URI (u|user, r|room or roomid, optionally e|event) or a permalink, that is a URL
// whose host ends with the permalink host; nullopt for any other target.
std::optional<MatrixReference> ParseMatrixReference(std::string_view target);

}  // namespace matrixclient
