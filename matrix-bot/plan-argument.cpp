#include "matrix-bot/matrix-bot.hpp"

namespace matrixbot {

platform::Result<std::vector<Representation>> Base64DecodeAndUnmarshal(std::string_view) {
  return platform::Fail("not built yet");
}

}  // namespace matrixbot
