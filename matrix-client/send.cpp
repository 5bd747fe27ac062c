#include "matrix-client/send.hpp"

#include <atomic>
#include <chrono>

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace matrixclient {

std::string NewTransactionId(Client& client) {
  const std::int32_t counter = ++std::atomic_ref<std::int32_t>(client.TxnCounter);
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return "quorvel_" + std::to_string(now.count()) + "_" + std::to_string(counter);
}

platform::Result<SendAnswer> ReadSendAnswer(std::string_view body) {
  using platform::json::Kind;
  using platform::json::Value;
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  const Kind kind = top->kind();
  SendAnswer answer;
  if (kind == Kind::Null) return answer;
  if (kind != Kind::Object) return platform::Fail(platform::json::Mismatch(kind, "send answer", "object"));
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    if (key == "event_id") return ReadString(value, "\"event_id\"", answer.EventId);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return answer;
}

platform::Result<SendAnswer> SendMessageEvent(Client& client, std::string_view roomId, std::string_view eventType,
                                              std::string contentJson) {
  return Perform(client,
                 {.method = "PUT",
                  .segments = {"rooms", std::string(roomId), "send", std::string(eventType), NewTransactionId(client)},
                  .body = std::move(contentJson)},
                 ReadSendAnswer);
}

}  // namespace matrixclient
