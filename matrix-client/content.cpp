#include "matrix-client/content.hpp"

#include <algorithm>

#include "matrix-client/html-to-text.hpp"
#include "platform/json/json.hpp"

namespace matrixclient {
namespace {

constexpr std::string_view kMsgType = "m.text";
constexpr std::string_view kFormat = "org.matrix.custom.html";

std::string HtmlBody(std::string_view msg) {
  std::string html;
  html.reserve(msg.size() + 3 * static_cast<std::size_t>(std::ranges::count(msg, '\n')));
  for (const char c : msg) {
    if (c == '\n') html += "<br>";
    else html += c;
  }
  return html;
}

// The keys and values of a content in the order they are written; empty values other than
// the body's are left out.
template <typename Member>
void ForEachMember(std::string_view msgType, std::string_view format, std::string_view formattedBody,
                   Member member, auto body) {
  if (!msgType.empty()) member("msgtype", msgType);
  body();
  if (!format.empty()) member("format", format);
  if (!formattedBody.empty()) member("formatted_body", formattedBody);
}

// The JSON text of a content whose body is written by writeBody, into a string that holds
// exactly its length, bodyLength: the body's as AppendString writes it.
template <typename WriteBody>
std::string WriteContent(std::string_view msgType, std::size_t bodyLength, WriteBody writeBody,
                         std::string_view format, std::string_view formattedBody) {
  using platform::json::AppendString;
  using platform::json::StringLength;
  std::size_t length = 2;  // the braces
  std::size_t members = 0;
  const auto count = [&](std::string_view key, std::size_t valueLength) {
    length += StringLength(key) + 1 + valueLength;
    ++members;
  };
  ForEachMember(
      msgType, format, formattedBody, [&](std::string_view key, std::string_view value) { count(key, StringLength(value)); },
      [&] { count("body", bodyLength); });
  std::string json;
  json.reserve(length + members - 1);  // and the commas
  json += '{';
  const auto key = [&](std::string_view name) {
    if (json.size() > 1) json += ',';
    AppendString(json, name);
    json += ':';
  };
  ForEachMember(
      msgType, format, formattedBody,
      [&](std::string_view name, std::string_view value) {
        key(name);
        AppendString(json, value);
      },
      [&] {
        key("body");
        writeBody(json);
      });
  json += '}';
  return json;
}

}  // namespace

MessageContent BuildMessageContent(std::string_view msg) {
  MessageContent content{std::string(kMsgType), "", "", ""};
  if (msg.empty()) return content;
  std::string html = HtmlBody(msg);
  content.Body = HtmlToText(html);
  if (content.Body != html) {
    content.Format = kFormat;
    content.FormattedBody = std::move(html);
  }
  return content;
}

std::string ContentJson(const MessageContent& content) {
  return WriteContent(
      content.MsgType, platform::json::StringLength(content.Body),
      [&](std::string& json) { platform::json::AppendString(json, content.Body); }, content.Format,
      content.FormattedBody);
}

std::string MessageContentJson(std::string_view msg) {
  if (msg.empty()) return ContentJson(BuildMessageContent(msg));
  const std::string html = HtmlBody(msg);
  TextBuffer body = HtmlToTextBuffer(html);
  const bool differs = body.View() != html;
  // The body is written in slices, each cut before a byte that does not continue a UTF-8
  // sequence, and the pages of each slice are given back once it is written.
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  return WriteContent(
      kMsgType, platform::json::StringLength(body.View()),
      [&](std::string& json) {
        json += '"';
        for (std::size_t start = 0; start < body.Size();) {
          std::size_t end = std::min(start + kSlice, body.Size());
          while (end < body.Size() && end > start && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
          if (end == start) end = std::min(start + kSlice, body.Size());
          platform::json::AppendStringContent(json, body.View().substr(start, end - start));
          body.Release(end);
          start = end;
        }
        json += '"';
      },
      differs ? kFormat : "", differs ? std::string_view(html) : "");
}

}  // namespace matrixclient
