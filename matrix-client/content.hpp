#pragma once

#include <string>
#include <string_view>

namespace matrixclient {

// The content of an "m.room.message" event; empty fields other than body are not written.
struct MessageContent {
  std::string MsgType;        // "msgtype"
  std::string Body;           // "body": the plain-text fallback
  std::string Format;         // "format"
  std::string FormattedBody;  // "formatted_body": the HTML body
};

// Builds the content from an HTML announcement (no Markdown processing, HTML allowed).
MessageContent BuildMessageContent(std::string_view msg);

// The content as compact JSON: the exact bytes of the send request's body.
std::string ContentJson(const MessageContent& content);

// ContentJson(BuildMessageContent(msg)), byte for byte, without holding the plain text, the
// HTML body and the JSON as whole copies side by side: the largest messages run to hundreds of
// megabytes. The result is the one copy.
std::string MessageContentJson(std::string_view msg);

}  // namespace matrixclient
