/*
 * Carries out one call: it builds the URL, headers and body from the client and the Call, sends
 * them once and sorts the outcome. Both Perform functions lead to PerformWithin and differ only in
 * the time limit. A 2xx answer is handed back whole, while a transport failure or any other status
 * becomes an error with a fixed opening text. The client's token and prefix are read here but not
 * changed.
 */
#include "matrix-client/request.hpp"

#include "matrix-client/matrix-error.hpp"

namespace matrixclient {

namespace {

// Neither the JSON writer nor the building of a request can fail, so a call has no
// "failed to marshal JSON" and no "failed to create request".
platform::Result<platform::http::Response> PerformWithin(Client& client, Call call,
                                                         std::optional<std::chrono::milliseconds> timeLimit) {
  // A copy, since the client's prefix is needed again for the next call; the segments belong to
  // this call and can be moved.
  std::vector<std::string> path = client.Prefix;
  path.insert(path.end(), std::make_move_iterator(call.segments.begin()), std::make_move_iterator(call.segments.end()));
  const platform::url::RequestUrl target = platform::url::BuildRequestUrl(client.HomeserverUrl, path, call.params);

  // Noted before the body is moved out below. It also keeps an empty body apart from none, as both
  // end up as "" in the request.
  const bool hasBody = call.body.has_value();
  std::vector<platform::http::Header> headers;
  if (hasBody) headers.push_back({"Content-Type", "application/json"});
  headers.push_back({"User-Agent", client.UserAgent});
  // A client without a token, as before its login, sends no Authorization header.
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
    platform::Error failure = std::move(answer.error());
    // A status: the head came, the body did not.
    failure.text.insert(0, failure.status != 0 ? "failed to read response body: " : "request error: ");
    return std::unexpected(std::move(failure));
  }
  if (answer->status >= 200 && answer->status <= 299) return answer;

  platform::Error refusal{.text = "failed to " + std::string(call.method) + " " + target.decodedPath + ": ",
                          .kind = platform::Kind::Refused,
                          .status = answer->status};
  if (auto matrixError = ReadMatrixError(answer->body)) {
    // The text must be put together before the code is moved out on the next line.
    refusal.text += matrixError->ErrCode + " (HTTP " + std::to_string(answer->status) + "): " + matrixError->Err;
    refusal.errcode = std::move(matrixError->ErrCode);
    refusal.retryAfterMs = matrixError->RetryAfterMs;
  } else {
    // Without a usable Matrix error, such as for a proxy's HTML page, the status text stands in,
    // as in "502 Bad Gateway".
    refusal.text += answer->statusText;
  }
  return std::unexpected(std::move(refusal));
}

}  // namespace

platform::Result<platform::http::Response> Perform(Client& client, Call call) {
  // No limit given, so the client's own applies.
  return PerformWithin(client, std::move(call), std::nullopt);
}

platform::Result<platform::http::Response> Perform(Client& client, Call call, std::chrono::milliseconds timeLimit) {
  return PerformWithin(client, std::move(call), timeLimit);
}

// Keeps the 2xx status, so NotDecoded with status 200 tells an unreadable answer from a refused
// call.
platform::Error UnmarshalFailure(int status, const platform::Error& cause) {
  return {
      .text = "failed to unmarshal response body: " + cause.text, .kind = platform::Kind::NotDecoded, .status = status};
}

}  // namespace matrixclient
