#include "matrix-client/send.hpp"

#include <atomic>
#include <chrono>

#include "matrix-client/answer.hpp"
#include "matrix-client/request.hpp"

namespace matrixclient {

std::string NewTransactionId(Client& client) {
  const std::int32_t counter = ++std::atomic_ref<std::int32_t>(client.TxnCounter);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return "quorvel_" + std::to_string(now.count()) + "_" + std::to_string(counter);
}

platform::Result<SendAnswer> ReadSendAnswer(std::string_view body) {
  using platform::json::Kind;
  auto document = platform::json::Parse(body);
  if (!document) return std::unexpected(std::move(document.error()));
  const Kind kind = document->nodes[0].kind;
  SendAnswer answer;
  if (kind == Kind::Null) return answer;
  if (kind != Kind::Object) return platform::Fail(Mismatch(kind, "send answer", "object"));
  auto read = ForEachMember(*document, 0, [&](std::string_view key, std::uint32_t value) -> platform::Result<void> {
    if (platform::json::KeyMatches(key, "event_id")) return ReadString(*document, value, "event_id", answer.EventId);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return answer;
}

platform::Result<SendAnswer> SendMessageEvent(Client& client, std::string_view roomId, std::string_view eventType,
                                              const MessageContent& content) {
  const std::string transactionId = NewTransactionId(client);
  auto body = Perform(client, "PUT", {"rooms", std::string(roomId), "send", std::string(eventType), transactionId},
                      ContentJson(content));
  if (!body) return std::unexpected(std::move(body.error()));
  auto answer = ReadSendAnswer(*body);
  if (!answer) return platform::Fail("failed to unmarshal response body: " + answer.error().text);
  return answer;
}

}  // namespace matrixclient
