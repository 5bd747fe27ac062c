#pragma once

// One Client-Server API call: exactly one HTTP request, its answer or a failure. The fixed
// failure texts of a call are written by this procedure; a call adds its own reader.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/client.hpp"

namespace matrixclient {

struct Call {
  std::string_view method;                             // "POST", "PUT", ...
  std::vector<std::string> segments;                   // after the client's path prefix
  std::optional<std::string> body;                     // JSON, sent with its Content-Type
  std::vector<platform::url::QueryParam> params = {};  // beside the base URL's own
};

// Sends the call once and gives a 2xx answer; any other status fails as Kind::Refused with the
// answer's status and the Matrix error in it, if there is one.
platform::Result<platform::http::Response> Perform(Client& client, Call call);
// The same within a total limit of its own, connecting included, in place of the client's.
platform::Result<platform::http::Response> Perform(Client& client, Call call, std::chrono::milliseconds timeLimit);

// The failure of a reader of a 2xx body, as the call's failure.
platform::Error UnmarshalFailure(int status, const platform::Error& cause);

// Reads the body of a 2xx answer into the call's own record.
template <class Answer>
using AnswerReader = platform::Result<Answer> (*)(std::string_view body);

// The call with its answer read by read.
template <class Answer>
platform::Result<Answer> Perform(Client& client, Call call, AnswerReader<Answer> read) {
  auto response = Perform(client, std::move(call));
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = read(response->body);
  if (!answer) return std::unexpected(UnmarshalFailure(response->status, answer.error()));
  return answer;
}

}  // namespace matrixclient
