#include "matrix-client/content.hpp"

#include "matrix-client/html-to-text.hpp"
#include "platform/json/json.hpp"

namespace matrixclient {

MessageContent BuildMessageContent(std::string_view msg) {
  MessageContent content{"m.text", "", "", ""};
  if (msg.empty()) return content;
  std::string html;
  html.reserve(msg.size());
  for (const char c : msg) {
    if (c == '\n') html += "<br>";
    else html += c;
  }
  content.Body = HtmlToText(html);
  if (content.Body != html) {
    content.Format = "org.matrix.custom.html";
    content.FormattedBody = std::move(html);
  }
  return content;
}

std::string ContentJson(const MessageContent& content) {
  platform::json::Writer writer;
  writer.BeginObject();
  const auto member = [&](std::string_view key, std::string_view value) {
    writer.Key(key);
    writer.String(value);
  };
  if (!content.MsgType.empty()) member("msgtype", content.MsgType);
  member("body", content.Body);
  if (!content.Format.empty()) member("format", content.Format);
  if (!content.FormattedBody.empty()) member("formatted_body", content.FormattedBody);
  writer.EndObject();
  return writer.Take();
}

}  // namespace matrixclient
