#pragma once

// The error a homeserver puts in a refused answer.

#include <optional>
#include <string>
#include <string_view>

namespace matrixclient {

struct MatrixError {
  std::string ErrCode;          // "errcode"
  std::string Err;              // "error"
  long long RetryAfterMs = -1;  // "retry_after_ms" of a rate limit; -1 when absent or no whole number >= 0
};

// Only a JSON object with a non-empty string "errcode" holds one; a non-string "error" reads as "".
// A repeated key ends with its last value that is not null.
// The keys are compared byte for byte: "ERRCODE" or "Error" are other keys.
std::optional<MatrixError> ReadMatrixError(std::string_view body);

}  // namespace matrixclient
