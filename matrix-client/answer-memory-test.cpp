// What reading the homeserver's answers costs in memory, counted by the test program's own
// operator new: keys that no reader asks for cost nothing, kept texts their size.

#include <gtest/gtest.h>

#include <string>

#include "matrix-client/login.hpp"
#include "matrix-client/matrix-error.hpp"
#include "matrix-client/send.hpp"
#include "tests/support/counting-new.hpp"

namespace {

using testsupport::Allocated;
using testsupport::kSmall;
using testsupport::Numbers;

TEST(AnswerMemory, SkippedValuesCostNothing) {
  const std::string numbers = Numbers();
  const std::string login = R"({"access_token":"tok","x":)" + numbers + R"(,"device_id":"DEV"})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadLoginAnswer(login)->AccessToken, "tok"); }), kSmall);
  const std::string refusal = R"({"errcode":"M_FORBIDDEN","x":)" + numbers + R"(,"error":"no"})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadMatrixError(refusal)->ErrCode, "M_FORBIDDEN"); }), kSmall);
  const std::string sent = R"({"x":)" + numbers + R"(,"event_id":"$e"})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadSendAnswer(sent)->EventId, "$e"); }), kSmall);
}

TEST(AnswerMemory, KeptTextsCostTheirSize) {
  const std::string token(1'000'000, 't');
  const std::string login = R"({"access_token":")" + token + R"("})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadLoginAnswer(login)->AccessToken, token); }),
            token.size() + kSmall);
}

}  // namespace
