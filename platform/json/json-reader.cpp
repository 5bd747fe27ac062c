#include <cstdint>

#include "platform/json/json.hpp"
#include "platform/json/utf8.hpp"

namespace platform::json {
namespace {

std::string Hex(unsigned value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a whole text in one pass without recursion: the containers still open are on an explicit stack.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Document> Run() {
    for (;;) {
      auto complete = ReadValue();
      if (!complete) return std::unexpected(std::move(complete.error()));
      if (!*complete) continue;  // a container was opened: its first value follows
      auto done = AfterValue();
      if (!done) return std::unexpected(std::move(done.error()));
      if (*done) return Document{std::move(nodes_)};
    }
  }

 private:
  bool AtEnd() const { return pos_ == text_.size(); }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  std::unexpected<Error> EndError() const { return Fail("unexpected end of JSON input"); }

  // The character at pos_ breaks the grammar; `where` says what the reader was doing.
  std::unexpected<Error> InvalidCharacter(std::string_view where) const {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    std::string text;
    if (c == '\'') {
      text = "invalid character '\\''";
    } else if (c >= 0x20 && c < 0x7F) {
      text = std::string("invalid character '") + static_cast<char>(c) + "'";
    } else if (const std::size_t length = utf8::SequenceLength(text_, pos_); length != 0) {
      text = "invalid character U+" + Hex(utf8::Decode(text_, pos_, length), 4);
    } else {
      text = "invalid byte 0x" + Hex(c, 2);
    }
    text += ' ';
    text += where;
    text += " at input byte ";
    text += std::to_string(pos_);
    return Fail(std::move(text));
  }

  std::uint32_t Index() const { return static_cast<std::uint32_t>(nodes_.size()); }

  Node& Add(Kind kind) {
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.end = Index();
    return node;
  }

  Result<void> Open(Kind kind) {
    if (open_.size() == static_cast<std::size_t>(kMaxDepth)) {
      return Fail("exceeded max depth at input byte " + std::to_string(pos_));
    }
    open_.push_back(Index());
    Add(kind);
    ++pos_;
    return {};
  }

  void Close() {
    nodes_[open_.back()].end = Index();
    open_.pop_back();
    ++pos_;
  }

  // Reads one value, or opens a container. True when a whole value was read (a scalar or an
  // empty container), false when a container's first value (after its first key) is due.
  Result<bool> ReadValue() {
    SkipSpace();
    if (AtEnd()) return EndError();
    switch (text_[pos_]) {
      case '{': {
        if (auto opened = Open(Kind::Object); !opened) return std::unexpected(std::move(opened.error()));
        SkipSpace();
        if (!AtEnd() && text_[pos_] == '}') {
          Close();
          return true;
        }
        if (auto key = ReadKey(); !key) return std::unexpected(std::move(key.error()));
        return false;
      }
      case '[': {
        if (auto opened = Open(Kind::Array); !opened) return std::unexpected(std::move(opened.error()));
        SkipSpace();
        if (!AtEnd() && text_[pos_] == ']') {
          Close();
          return true;
        }
        return false;
      }
      case '"':
        if (auto read = ReadString(Add(Kind::String).text); !read) return std::unexpected(std::move(read.error()));
        return true;
      case 't':
        if (auto read = ReadLiteral("true"); !read) return std::unexpected(std::move(read.error()));
        Add(Kind::Bool).boolean = true;
        return true;
      case 'f':
        if (auto read = ReadLiteral("false"); !read) return std::unexpected(std::move(read.error()));
        Add(Kind::Bool);
        return true;
      case 'n':
        if (auto read = ReadLiteral("null"); !read) return std::unexpected(std::move(read.error()));
        Add(Kind::Null);
        return true;
      default:
        if (text_[pos_] == '-' || IsDigit(text_[pos_])) {
          if (auto read = ReadNumber(); !read) return std::unexpected(std::move(read.error()));
          return true;
        }
        return InvalidCharacter("looking for beginning of value");
    }
  }

  // After a whole value: closes the containers that end here. True when the top-level value is
  // complete and only white space follows, false when the next value is due.
  Result<bool> AfterValue() {
    for (;;) {
      SkipSpace();
      if (open_.empty()) {
        if (!AtEnd()) return InvalidCharacter("after top-level value");
        return true;
      }
      if (AtEnd()) return EndError();
      const char c = text_[pos_];
      if (nodes_[open_.back()].kind == Kind::Array) {
        if (c == ',') {
          ++pos_;
          return false;
        }
        if (c != ']') return InvalidCharacter("after array element");
        Close();
      } else {
        if (c == ',') {
          ++pos_;
          SkipSpace();
          if (auto key = ReadKey(); !key) return std::unexpected(std::move(key.error()));
          return false;
        }
        if (c != '}') return InvalidCharacter("after object key:value pair");
        Close();
      }
    }
  }

  // A member's key and the colon after it.
  Result<void> ReadKey() {
    if (AtEnd()) return EndError();
    if (text_[pos_] != '"') return InvalidCharacter("looking for beginning of object key string");
    if (auto read = ReadString(Add(Kind::String).text); !read) return read;
    SkipSpace();
    if (AtEnd()) return EndError();
    if (text_[pos_] != ':') return InvalidCharacter("after object key");
    ++pos_;
    return {};
  }

  Result<void> ReadLiteral(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (AtEnd()) return EndError();
      if (text_[pos_] != word[i]) {
        return InvalidCharacter(std::string("in literal ") + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    return {};
  }

  // Checks the grammar and keeps the source text.
  Result<void> ReadNumber() {
    const std::size_t start = pos_;
    const auto digits = [&](std::string_view where) -> Result<void> {
      if (AtEnd()) return EndError();
      if (!IsDigit(text_[pos_])) return InvalidCharacter(where);
      while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
      return {};
    };
    if (text_[pos_] == '-') ++pos_;
    if (!AtEnd() && text_[pos_] == '0') {
      ++pos_;  // a leading zero stands alone; a digit after it is trailing data
    } else if (auto read = digits("in numeric literal"); !read) {
      return read;
    }
    if (!AtEnd() && text_[pos_] == '.') {
      ++pos_;
      if (auto read = digits("after decimal point in numeric literal"); !read) return read;
    }
    if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (auto read = digits("in exponent of numeric literal"); !read) return read;
    }
    Add(Kind::Number).text.assign(text_, start, pos_ - start);
    return {};
  }

  // The four hex digits of a \u escape at pos_, or -1.
  int ReadHex4(std::size_t at) const {
    if (text_.size() - at < 4) return -1;
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = HexDigit(text_[at + i]);
      if (digit < 0) return -1;
      value = value << 4 | digit;
    }
    return value;
  }

  Result<void> ReadEscape(std::string& out) {
    ++pos_;  // the backslash
    if (AtEnd()) return EndError();
    const char c = text_[pos_];
    switch (c) {
      case '"':
      case '\\':
      case '/': out += c; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        ++pos_;
        for (std::size_t i = 0; i < 4; ++i, ++pos_) {
          if (AtEnd()) return EndError();
          if (HexDigit(text_[pos_]) < 0) return InvalidCharacter("in \\u hexadecimal character escape");
        }
        const auto unit = static_cast<char32_t>(ReadHex4(pos_ - 4));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate counts only with a low one escaped right after it.
          if (text_.size() - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            const int low = ReadHex4(pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              utf8::Append(out, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00));
              pos_ += 6;
              return {};
            }
          }
          out += utf8::kReplacement;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          out += utf8::kReplacement;
        } else {
          utf8::Append(out, unit);
        }
        return {};
      }
      default: return InvalidCharacter("in string escape code");
    }
    ++pos_;
    return {};
  }

  Result<void> ReadString(std::string& out) {
    ++pos_;  // the opening quotation mark
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++pos_;
      }
      out.append(text_, start, pos_ - start);
      if (AtEnd()) return EndError();
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c == '\\') {
        if (auto read = ReadEscape(out); !read) return read;
      } else if (c < 0x20) {
        return InvalidCharacter("in string literal");
      } else if (const std::size_t length = utf8::SequenceLength(text_, pos_); length != 0) {
        out.append(text_, pos_, length);
        pos_ += length;
      } else {
        out += utf8::kReplacement;
        pos_ += 1;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> open_;  // the containers not yet closed, innermost last
};

// ASCII letters folded to lower case, and U+017F (long s) read as "s". Advances i.
char FoldedUnit(std::string_view text, std::size_t& i) {
  if (text[i] == '\xC5' && i + 1 < text.size() && text[i + 1] == '\xBF') {
    i += 2;
    return 's';
  }
  const char c = text[i++];
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Result<Document> Parse(std::string_view text) { return Parser(text).Run(); }

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "";
}

bool KeyMatches(std::string_view key, std::string_view field) {
  if (key == field) return true;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < key.size() && j < field.size()) {
    if (FoldedUnit(key, i) != FoldedUnit(field, j)) return false;
  }
  return i == key.size() && j == field.size();
}

}  // namespace platform::json
