#include "matrix-client/request.hpp"

#include "matrix-client/matrix-error.hpp"

namespace matrixclient {

platform::Result<std::string> Perform(Client& client, std::string_view method, const std::vector<std::string>& segments,
                                      const std::optional<std::string>& jsonBody) {
  std::vector<std::string> path = client.Prefix;
  path.insert(path.end(), segments.begin(), segments.end());
  const platform::url::RequestUrl target = platform::url::BuildRequestUrl(client.HomeserverUrl, path, {});

  platform::http::Request request{
      .method = std::string(method),
      .url = target.url,
      .headers = {{"User-Agent", client.UserAgent}},
      .body = jsonBody.value_or(""),
      .hasBody = jsonBody.has_value(),
  };
  if (jsonBody) request.headers.insert(request.headers.begin(), {"Content-Type", "application/json"});
  if (!client.AccessToken.empty()) request.headers.push_back({"Authorization", "Bearer " + client.AccessToken});

  auto answer = client.Http.Perform(request);
  if (!answer) {
    const bool answered = answer.error().stage == platform::http::Stage::Body;
    return platform::Fail((answered ? "failed to read response body: " : "request error: ") + answer.error().text);
  }
  if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);

  const std::string failed = "failed to " + std::string(method) + " " + target.decodedPath + ": ";
  if (const auto matrixError = ReadMatrixError(answer->body))
    return platform::Fail(failed + matrixError->ErrCode + " (HTTP " + std::to_string(answer->status) +
                          "): " + matrixError->Err);
  return platform::Fail(failed + answer->statusText);
}

}  // namespace matrixclient
