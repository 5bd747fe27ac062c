#pragma once

// One Client-Server API call: exactly one HTTP request, its answer or a failure text. Every fixed
// failure text of a call is written by this procedure; a call adds only its own reader.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace matrixclient {

struct Call {
  std::string_view method;            // "POST", "PUT", ...
  std::vector<std::string> segments;  // after the client's path prefix
  std::optional<std::string> body;    // JSON, sent with its Content-Type
};

// Sends the call once and gives the body of a 2xx answer; any other status fails with the Matrix
// error in the answer, if there is one.
platform::Result<std::string> Perform(Client& client, Call call);
// The same within a total limit of its own, connecting included, in place of the client's.
platform::Result<std::string> Perform(Client& client, Call call, std::chrono::milliseconds timeLimit);

// The failure of a reader of a 2xx body, as the call's failure.
platform::Error UnmarshalFailure(const platform::Error& cause);

// Reads the body of a 2xx answer into the call's own record.
template <class Answer>
using AnswerReader = platform::Result<Answer> (*)(std::string_view body);

// The call with its answer read by read.
template <class Answer>
platform::Result<Answer> Perform(Client& client, Call call, AnswerReader<Answer> read) {
  auto body = Perform(client, std::move(call));
  if (!body) return std::unexpected(std::move(body.error()));
  auto answer = read(*body);
  if (!answer) return std::unexpected(UnmarshalFailure(answer.error()));
  return answer;
}

}  // namespace matrixclient
