#include "matrix-client/request.hpp"

#include "matrix-client/matrix-error.hpp"

namespace matrixclient {

namespace {

// Neither the JSON writer nor the building of a request can fail, so a call has no
// "failed to marshal JSON" and no "failed to create request".
platform::Result<std::string> PerformWithin(Client& client, Call call,
                                            std::optional<std::chrono::milliseconds> timeLimit) {
  std::vector<std::string> path = client.Prefix;
  path.insert(path.end(), std::make_move_iterator(call.segments.begin()), std::make_move_iterator(call.segments.end()));
  const platform::url::RequestUrl target = platform::url::BuildRequestUrl(client.HomeserverUrl, path, {});

  const bool hasBody = call.body.has_value();
  std::vector<platform::http::Header> headers;
  if (hasBody) headers.push_back({"Content-Type", "application/json"});
  headers.push_back({"User-Agent", client.UserAgent});
  if (!client.AccessToken.empty()) headers.push_back({"Authorization", "Bearer " + client.AccessToken});
  platform::http::Request request{
      .method = std::string(call.method),
      .url = target.url,
      .headers = std::move(headers),
      .body = std::move(call.body).value_or(""),
      .hasBody = hasBody,
  };

  auto answer = timeLimit ? client.Http.Perform(request, *timeLimit) : client.Http.Perform(request);
  if (!answer) {
    const bool answered = answer.error().stage == platform::http::Stage::Body;
    return platform::Fail((answered ? "failed to read response body: " : "request error: ") + answer.error().text);
  }
  if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);

  const std::string failed = "failed to " + std::string(call.method) + " " + target.decodedPath + ": ";
  if (const auto matrixError = ReadMatrixError(answer->body))
    return platform::Fail(failed + matrixError->ErrCode + " (HTTP " + std::to_string(answer->status) +
                          "): " + matrixError->Err);
  return platform::Fail(failed + answer->statusText);
}

}  // namespace

platform::Result<std::string> Perform(Client& client, Call call) {
  return PerformWithin(client, std::move(call), std::nullopt);
}

platform::Result<std::string> Perform(Client& client, Call call, std::chrono::milliseconds timeLimit) {
  return PerformWithin(client, std::move(call), timeLimit);
}

platform::Error UnmarshalFailure(const platform::Error& cause) {
  return {"failed to unmarshal response body: " + cause.text};
}

}  // namespace matrixclient
