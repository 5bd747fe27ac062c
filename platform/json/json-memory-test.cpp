// What reading costs in memory: the bytes that operator new hands out while a text is read and
// walked, counted by replacing the global operator new in this test program. Values that no
// reader asks for must cost nothing, however many there are.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/login.hpp"
#include "matrix-client/matrix-error.hpp"
#include "matrix-client/send.hpp"
#include "platform/base64/base64.hpp"
#include "platform/json/json-record.hpp"

namespace {
std::size_t allocated = 0;
}  // namespace

void* operator new(std::size_t size) {
  allocated += size;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

// The bytes handed out while read runs.
template <class Read>
std::size_t Allocated(Read&& read) {
  const std::size_t before = allocated;
  read();
  return allocated - before;
}

// 100,000 numbers: 800 KB of JSON, which a node per value would turn into several megabytes.
std::string Numbers() {
  std::string numbers = "[";
  for (int i = 0; i < 100'000; ++i) numbers += i == 0 ? "1234567" : ",1234567";
  return numbers + "]";
}

constexpr std::size_t kSmall = 4096;  // the depth stack and a few short texts

TEST(JsonMemory, SkippedValuesCostNothing) {
  const std::string numbers = Numbers();
  const std::string nested = R"({"a":[{"b":)" + numbers + R"(,"c":"x"}],"d":)" + numbers + "}";
  EXPECT_LT(Allocated([&] { ASSERT_TRUE(platform::json::Read(numbers)); }), kSmall);
  EXPECT_LT(Allocated([&] {
              const auto top = platform::json::Read(nested);
              ASSERT_TRUE(top);
              ASSERT_TRUE(ForEachMember(*top, [](std::string_view, const platform::json::Value&) {
                return platform::Result<void>();
              }));
            }),
            kSmall);

  const std::string login = R"({"access_token":"tok","x":)" + numbers + R"(,"device_id":"DEV"})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadLoginAnswer(login)->AccessToken, "tok"); }), kSmall);
  const std::string refusal = R"({"errcode":"M_FORBIDDEN","x":)" + numbers + R"(,"error":"no"})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadMatrixError(refusal)->ErrCode, "M_FORBIDDEN"); }), kSmall);
  const std::string sent = R"({"x":)" + numbers + R"(,"event_id":"$e"})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadSendAnswer(sent)->EventId, "$e"); }), kSmall);
}

TEST(JsonMemory, KeptTextsCostTheirSize) {
  const std::string token(1'000'000, 't');
  const std::string login = R"({"access_token":")" + token + R"("})";
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixclient::ReadLoginAnswer(login)->AccessToken, token); }),
            token.size() + kSmall);
}

TEST(JsonMemory, PlanCostsItsBytesAndRecords) {
  // A record with an unknown key holding the numbers, in base64: the decoded bytes are kept
  // while they are read, the numbers are not.
  std::string json = R"([{"hour":"1","x":)" + Numbers() + "}]";
  json.append((3 - json.size() % 3) % 3, ' ');  // so that the base64 needs no pad characters
  const std::string argument = platform::base64::Encode(json);
  EXPECT_LT(Allocated([&] { ASSERT_EQ(matrixbot::Base64DecodeAndUnmarshal(argument)->at(0).Hour, "1"); }),
            json.size() + kSmall);
}

}  // namespace
