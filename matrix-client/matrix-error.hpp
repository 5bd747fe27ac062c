#pragma once

// The error a homeserver puts in a refused answer.

#include <optional>
#include <string>
#include <string_view>

namespace matrixclient {

struct MatrixError {
  std::string ErrCode;  // "errcode"
  std::string Err;      // "error"
};

// Only a JSON object with a non-empty string "errcode" holds one; a non-string "error" reads as "".
std::optional<MatrixError> ReadMatrixError(std::string_view body);

}  // namespace matrixclient
