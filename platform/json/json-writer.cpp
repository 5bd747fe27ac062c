#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace platform::json {

namespace {

namespace utf8 = platform::text::utf8;
using platform::text::HexCase;
using platform::text::HexDigit;

// Calls out(piece) for the JSON string form of text, without the quotation marks, in pieces:
// runs of unchanged bytes and escapes.
template <typename Out>
void Escape(std::string_view text, Out out) {
  std::size_t unchanged = 0;  // start of the bytes not yet given out
  const auto replace = [&](std::size_t i, std::size_t length, std::string_view with) {
    if (i > unchanged) out(text.substr(unchanged, i - unchanged));
    out(with);
    unchanged = i + length;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8::SequenceLength(text, i);
      if (length == 0) {
        replace(i, 1, "\\ufffd");
        i += 1;
        continue;
      }
      // U+2028 and U+2029 end lines in JavaScript.
      if (length == 3 && c == 0xE2 && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        replace(i, 3, text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      }
      i += length;
      continue;
    }
    switch (c) {
      case '"': replace(i, 1, "\\\""); break;
      case '\\': replace(i, 1, "\\\\"); break;
      case '\n': replace(i, 1, "\\n"); break;
      case '\r': replace(i, 1, "\\r"); break;
      case '\t': replace(i, 1, "\\t"); break;
      default:
        // Markup characters are escaped so that the text is safe inside HTML.
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          const char escape[] = {'\\', 'u', '0', '0', HexDigit(c >> 4u, HexCase::Lower), HexDigit(c, HexCase::Lower)};
          replace(i, 1, std::string_view(escape, sizeof escape));
        }
    }
    i += 1;
  }
  if (text.size() > unchanged) out(text.substr(unchanged));
}

}  // namespace

std::size_t StringLength(std::string_view text) {
  std::size_t length = 2;
  Escape(text, [&](std::string_view piece) { length += piece.size(); });
  return length;
}

void AppendStringContent(std::string& out, std::string_view text) {
  Escape(text, [&](std::string_view piece) { out += piece; });
}

void AppendString(std::string& out, std::string_view text) {
  // Counted first, so that a long text with many escapes is not copied as the string grows.
  out.reserve(out.size() + StringLength(text));
  out += '"';
  AppendStringContent(out, text);
  out += '"';
}

void Writer::Separate() {
  if (needComma_) out_ += ',';
}

void Writer::BeginObject() {
  Separate();
  out_ += '{';
  needComma_ = false;
}

void Writer::EndObject() {
  out_ += '}';
  needComma_ = true;
}

void Writer::Key(std::string_view key) {
  Separate();
  AppendString(out_, key);
  out_ += ':';
  needComma_ = false;
}

void Writer::String(std::string_view value) {
  Separate();
  AppendString(out_, value);
  needComma_ = true;
}

}  // namespace platform::json
