/*
 * Feeds literal answer bodies to ReadMatrixError and compares what comes back, with no server or
 * client involved. The parameterised test takes its bodies from the table below it and checks the
 * code and the message. A separate test walks its own list for the wait time, where the wanted
 * value is a plain number instead of an optional pair. Together the bodies cover wrong types,
 * nulls, repeated keys, other letter case and text that is not JSON.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "matrix-client/matrix-error.hpp"

namespace {

using namespace matrixclient;

// One body with the reading wanted for it: the pair holds the code first and the message second,
// and nullopt means that the body holds no Matrix error.
struct MatrixErrorCase {
  std::string body;
  std::optional<std::pair<std::string, std::string>> error;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MatrixErrorCase& c, std::ostream* os) { *os << c.body; }

class MatrixErrorReading : public testing::TestWithParam<MatrixErrorCase> {};

TEST_P(MatrixErrorReading, OnlyWithNonEmptyStringCode) {
  const auto error = ReadMatrixError(GetParam().body);
  // ASSERT rather than EXPECT: a mismatch ends the test here, so past the next line both optionals
  // hold a value and can be dereferenced.
  ASSERT_EQ(error.has_value(), GetParam().error.has_value());
  // Both sides are empty, as wanted for this body, and there is nothing left to compare.
  if (!error) return;
  EXPECT_EQ(error->ErrCode, GetParam().error->first);
  EXPECT_EQ(error->Err, GetParam().error->second);
}

// A wrong type and a null differ on a repeated key. In {"errcode":"M_A","errcode":5} the number
// wipes out "M_A" and no error is left, while in {"errcode":"M_X","error":"m","errcode":null} the
// null is passed over and "M_X" stays. A missing or non-string message never discards the error;
// it is wanted as "".
INSTANTIATE_TEST_SUITE_P(
    Bodies, MatrixErrorReading,
    testing::Values(
        MatrixErrorCase{R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})",
                        std::pair<std::string, std::string>{"M_FORBIDDEN", "Invalid password"}},
        MatrixErrorCase{R"({"errcode":"M_UNKNOWN"})", std::pair<std::string, std::string>{"M_UNKNOWN", ""}},
        MatrixErrorCase{R"({"errcode":"M_UNKNOWN","error":42})", std::pair<std::string, std::string>{"M_UNKNOWN", ""}},
        MatrixErrorCase{R"({"errcode":"","error":"x"})", std::nullopt},
        MatrixErrorCase{R"({"errcode":403,"error":"x"})", std::nullopt},
        MatrixErrorCase{R"({"errcode":null})", std::nullopt}, MatrixErrorCase{R"({"error":"x"})", std::nullopt},
        MatrixErrorCase{R"(["M_FORBIDDEN"])", std::nullopt},
        MatrixErrorCase{"<html><body>502 Bad Gateway</body></html>", std::nullopt}, MatrixErrorCase{"", std::nullopt},
        // Keys are compared byte for byte.
        MatrixErrorCase{R"({"ERRCODE":"M_FORBIDDEN","error":"x"})", std::nullopt},
        MatrixErrorCase{R"({"Errcode":"M_FORBIDDEN"})", std::nullopt},
        MatrixErrorCase{R"({"errcode":"M_FORBIDDEN","Error":"x"})",
                        std::pair<std::string, std::string>{"M_FORBIDDEN", ""}},
        MatrixErrorCase{R"({"errcode":"M_FORBIDDEN","error":"x","ERRCODE":"M_OTHER","ERROR":"y"})",
                        std::pair<std::string, std::string>{"M_FORBIDDEN", "x"}},
        // A repeated key ends with its last value.
        MatrixErrorCase{R"({"errcode":"M_A","error":"x","errcode":"M_B","error":1})",
                        std::pair<std::string, std::string>{"M_B", ""}},
        // A later null leaves the earlier value, as in every record.
        MatrixErrorCase{R"({"errcode":"M_X","error":"m","errcode":null})",
                        std::pair<std::string, std::string>{"M_X", "m"}},
        MatrixErrorCase{R"({"errcode":"M_X","error":"m","error":null})",
                        std::pair<std::string, std::string>{"M_X", "m"}},
        MatrixErrorCase{R"({"errcode":null,"errcode":"M_X","errcode":null})",
                        std::pair<std::string, std::string>{"M_X", ""}},
        MatrixErrorCase{R"({"errcode":"M_A","errcode":""})", std::nullopt},
        MatrixErrorCase{R"({"errcode":"M_A","errcode":5})", std::nullopt},
        MatrixErrorCase{R"({"errcode":5,"errcode":"M_A"})", std::pair<std::string, std::string>{"M_A", ""}}));

TEST(MatrixErrorReading, RetryAfterOnlyAsAWholeNumber) {
  // Each body is paired with the wanted RetryAfterMs, where -1 stands for no usable number; 0 is a
  // value of its own.
  const std::pair<const char*, long long> cases[] = {
      {R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too Many Requests","retry_after_ms":1692})", 1692},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":0})", 0},
      {R"({"errcode":"M_LIMIT_EXCEEDED"})", -1},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":"1692"})", -1},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":16.5})", -1},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":-5})", -1},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":1e3})", -1},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":99999999999999999999})", -1},
      // The last of a repeated key counts; a later null leaves the earlier value.
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":5,"retry_after_ms":"6"})", -1},
      {R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":5,"retry_after_ms":null})", 5},
  };
  for (const auto& [body, retryAfterMs] : cases) {
    const auto error = ReadMatrixError(body);
    // Every body here has a usable code, so an error must be found whatever its wait time looks
    // like. The body is printed because a loop, unlike the parameterised test, does not name its
    // case.
    ASSERT_TRUE(error) << body;
    EXPECT_EQ(error->RetryAfterMs, retryAfterMs) << body;
  }
}

}  // namespace
