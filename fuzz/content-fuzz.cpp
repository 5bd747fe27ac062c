// The message content: any announcement gives one JSON object with the keys "msgtype", "body",
// "format" and "formatted_body" in this order, holding the converted text and the HTML body.
// The JSON is UTF-8 even where the converted text is not (percent escapes in permalinks may
// spell any bytes): the writer writes each byte that is no UTF-8 as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/html-to-text.hpp"
#include "platform/json/json.hpp"

namespace {

using fuzz::Require;
using platform::json::Kind;

std::string HtmlBody(std::string_view msg) {
  std::string html;
  for (char c : msg) {
    if (c == '\n') {
      html += "<br>";
    } else {
      html += c;
    }
  }
  return html;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Announcements are UTF-8 and end with "<br>".
  const std::string msg = fuzz::Repaired(std::string_view(reinterpret_cast<const char*>(data), size)) + "<br>";
  const matrixclient::MessageContent content = matrixclient::BuildMessageContent(msg);
  const std::string html = HtmlBody(msg);

  Require(content.MsgType == "m.text", "msgtype is m.text");
  Require(content.Body == matrixclient::HtmlToText(html), "body is the conversion of the HTML body");
  // The closing line break makes the plain text differ from the HTML.
  Require(content.Format == "org.matrix.custom.html" && content.FormattedBody == html,
          "format and formatted_body carry the HTML body");

  const std::string json = matrixclient::ContentJson(content);
  Require(matrixclient::MessageContentJson(msg) == json, "the content written in one pass is the record's JSON");
  Require(fuzz::IsUtf8(json), "the content JSON is UTF-8");
  for (char c : json) Require(c != '<' && c != '>' && c != '&', "markup characters are escaped");
  const auto doc = platform::json::Parse(json);
  Require(doc.has_value(), "the content is JSON");
  fuzz::RequireWellFormed(*doc);
  const auto& nodes = doc->nodes;
  Require(nodes[0].kind == Kind::Object, "the content is one object");

  std::vector<std::string> keys;
  std::vector<std::string> values;
  for (std::size_t k = 1; k < nodes[0].end; k = nodes[k + 1].end) {
    Require(nodes[k + 1].kind == Kind::String, "every value is a string");
    keys.push_back(nodes[k].text);
    values.push_back(nodes[k + 1].text);
  }
  const std::vector<std::string> keysInOrder = {"msgtype", "body", "format", "formatted_body"};
  Require(keys == keysInOrder, "the keys are msgtype, body, format, formatted_body");
  Require(values[0] == "m.text", "msgtype reads back");
  Require(values[1] == fuzz::Repaired(content.Body), "body reads back, with U+FFFD for each byte that is no UTF-8");
  Require(values[2] == content.Format, "format reads back");
  Require(values[3] == content.FormattedBody, "formatted_body reads back");
  return 0;
}
