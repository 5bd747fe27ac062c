// Reads one file as the bot reads a homeserver answer (a login answer, the body of a refusal, a
// send answer) or a plan argument (base64), for measuring peak memory with GNU time (see
// bench/README.md). Prints the size of what was kept, or the failure.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/login.hpp"
#include "matrix-client/matrix-error.hpp"
#include "matrix-client/send.hpp"

namespace {

int Report(bool ok, const std::string& text) {
  std::printf("%s %zu\n", ok ? "kept" : "failed", text.size());
  if (!ok) std::printf("%s\n", text.substr(0, 200).c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: answer-memory login|error|send|plan FILE\n");
    return 2;
  }
  const std::string_view what = argv[1];
  // Read at its exact size, as the HTTP layer holds a body, so that only the reading is measured.
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  std::string body(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  if (what == "login") {
    const auto answer = matrixclient::ReadLoginAnswer(body);
    return Report(answer.has_value(), answer ? answer->AccessToken : answer.error().text);
  }
  if (what == "error") {
    const auto error = matrixclient::ReadMatrixError(body);
    return Report(error.has_value(), error ? error->ErrCode + ": " + error->Err : "no Matrix error");
  }
  if (what == "send") {
    const auto answer = matrixclient::ReadSendAnswer(body);
    return Report(answer.has_value(), answer ? answer->EventId : answer.error().text);
  }
  if (what == "plan") {
    const auto records = matrixbot::Base64DecodeAndUnmarshal(body);
    return Report(records.has_value(), records ? std::to_string(records->size()) + " records" : records.error().text);
  }
  std::fprintf(stderr, "unknown kind %s\n", argv[1]);
  return 2;
}
