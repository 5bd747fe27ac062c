#include "matrix-client/content.hpp"

#include <algorithm>
#include <span>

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
    if (c == '\n')
      html += "<br>";
    else
      html += c;
  }
  return html;
}

// The JSON text of a content, in a string reserved to its exact length. writeBody writes the
// body's value, bodyLength bytes (quotation marks included); the other members are left out
// when empty.
template <typename WriteBody>
std::string WriteContent(std::string_view msgType, std::size_t bodyLength, WriteBody writeBody, std::string_view format,
                         std::string_view formattedBody) {
  using platform::json::AppendString;
  using platform::json::StringLength;
  struct Member {
    std::string_view key, value;
  };
  // The body stands after the first of these.
  const Member others[] = {{"msgtype", msgType}, {"format", format}, {"formatted_body", formattedBody}};
  std::size_t length = std::string_view(R"({"body":})").size() + bodyLength;
  for (const Member& member : others) {
    if (!member.value.empty()) length += StringLength(member.key) + StringLength(member.value) + 2;  // ':' ','
  }
  std::string json;
  json.reserve(length);
  json += '{';
  const auto write = [&](std::span<const Member> members) {
    for (const Member& member : members) {
      if (member.value.empty()) continue;
      if (json.size() > 1) json += ',';
      AppendString(json, member.key);
      json += ':';
      AppendString(json, member.value);
    }
  };
  write(std::span(others).first(1));
  if (json.size() > 1) json += ',';
  json += R"("body":)";
  writeBody(json);
  write(std::span(others).subspan(1));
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
