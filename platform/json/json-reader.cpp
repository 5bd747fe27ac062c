#include <cstdint>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace platform::json {
namespace {

namespace utf8 = platform::text::utf8;
using platform::text::HexValue;
using platform::text::IsAsciiDigit;

std::string Hex(unsigned value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = platform::text::HexDigit(value, platform::text::HexCase::Upper);
  return text;
}

// Reads a whole text in one pass without recursion: the containers still open are on an explicit
// stack. It keeps the values as nodes, or only checks the text when it has no node list.
class Parser {
 public:
  Parser(std::string_view text, std::vector<Node>* nodes, std::size_t pos = 0)
      : text_(text), pos_(pos), nodes_(nodes) {}

  Result<void> Run() {
    for (;;) {
      auto complete = ReadValue();
      if (!complete) return std::unexpected(std::move(complete.error()));
      if (!*complete) continue;  // a container was opened: its first value follows
      auto done = AfterValue();
      if (!done) return std::unexpected(std::move(done.error()));
      if (*done) return {};
    }
  }

  // Decodes the string at pos_ into out (or only checks it, without out).
  Result<void> ReadString(std::string* out) {
    ++pos_;  // the opening quotation mark
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++pos_;
      }
      if (out) out->append(text_, start, pos_ - start);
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
        if (out) out->append(text_, pos_, length);
        pos_ += length;
      } else {
        if (out) *out += utf8::kReplacement;
        pos_ += 1;
      }
    }
  }

  std::size_t Pos() const { return pos_; }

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

  std::uint32_t Index() const { return nodes_ ? static_cast<std::uint32_t>(nodes_->size()) : 0; }

  // The new value's node, or nullptr when only checking.
  Node* Add(Kind kind) {
    if (!nodes_) return nullptr;
    Node& node = nodes_->emplace_back();
    node.kind = kind;
    node.end = Index();
    return &node;
  }

  std::string* TextOf(Node* node) { return node ? &node->text : nullptr; }

  Result<void> Open(Kind kind) {
    if (open_.size() == static_cast<std::size_t>(kMaxDepth)) {
      return Fail("exceeded max depth at input byte " + std::to_string(pos_));
    }
    open_.push_back({kind, Index()});
    Add(kind);
    ++pos_;
    return {};
  }

  void Close() {
    if (nodes_) (*nodes_)[open_.back().node].end = Index();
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
        if (auto read = ReadString(TextOf(Add(Kind::String))); !read) return std::unexpected(std::move(read.error()));
        return true;
      case 't':
        if (auto read = ReadLiteral("true"); !read) return std::unexpected(std::move(read.error()));
        if (Node* node = Add(Kind::Bool)) node->boolean = true;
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
        if (text_[pos_] == '-' || IsAsciiDigit(text_[pos_])) {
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
      if (open_.back().kind == Kind::Array) {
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
    if (auto read = ReadString(TextOf(Add(Kind::String))); !read) return read;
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
      if (!IsAsciiDigit(text_[pos_])) return InvalidCharacter(where);
      while (!AtEnd() && IsAsciiDigit(text_[pos_])) ++pos_;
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
    if (Node* node = Add(Kind::Number)) node->text.assign(text_, start, pos_ - start);
    return {};
  }

  // The four hex digits of a \u escape at pos_, or -1.
  int ReadHex4(std::size_t at) const {
    if (text_.size() - at < 4) return -1;
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = HexValue(text_[at + i]);
      if (digit < 0) return -1;
      value = value << 4 | digit;
    }
    return value;
  }

  Result<void> ReadEscape(std::string* out) {
    ++pos_;  // the backslash
    if (AtEnd()) return EndError();
    const char c = text_[pos_];
    std::string ignored;  // takes the escape's few bytes when only checking
    std::string& to = out ? *out : ignored;
    switch (c) {
      case '"':
      case '\\':
      case '/': to += c; break;
      case 'b': to += '\b'; break;
      case 'f': to += '\f'; break;
      case 'n': to += '\n'; break;
      case 'r': to += '\r'; break;
      case 't': to += '\t'; break;
      case 'u': {
        ++pos_;
        for (std::size_t i = 0; i < 4; ++i, ++pos_) {
          if (AtEnd()) return EndError();
          if (HexValue(text_[pos_]) < 0) return InvalidCharacter("in \\u hexadecimal character escape");
        }
        const auto unit = static_cast<char32_t>(ReadHex4(pos_ - 4));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate counts only with a low one escaped right after it.
          if (text_.size() - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            const int low = ReadHex4(pos_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              utf8::Append(to, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00));
              pos_ += 6;
              return {};
            }
          }
          to += utf8::kReplacement;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          to += utf8::kReplacement;
        } else {
          utf8::Append(to, unit);
        }
        return {};
      }
      default: return InvalidCharacter("in string escape code");
    }
    ++pos_;
    return {};
  }

  struct Container {
    Kind kind;
    std::uint32_t node;  // when keeping nodes
  };

  std::string_view text_;
  std::size_t pos_;
  std::vector<Node>* nodes_;
  std::vector<Container> open_;  // the containers not yet closed, innermost last
};

// ASCII letters folded to lower case, and U+017F (long s) read as "s". Advances i.
char FoldedUnit(std::string_view text, std::size_t& i) {
  if (text[i] == '\xC5' && i + 1 < text.size() && text[i + 1] == '\xBF') {
    i += 2;
    return 's';
  }
  const char c = text[i++];
  return platform::text::LowerAscii(c);
}

// Walking a text that has been checked whole: the grammar need not be tested again.

std::size_t SkipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// A quotation mark ends the string unless an odd number of backslashes stands before it.
std::size_t StringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1;;) {
    const std::size_t quote = text.find('"', i);
    std::size_t backslashes = 0;
    while (text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
}

// Just past the value at `at`, found without decoding it: a container ends where its brackets,
// counted outside strings, balance.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '"': return StringEnd(text, at);
    case '[':
    case '{': {
      std::size_t depth = 0;
      for (std::size_t i = at;;) {
        const char c = text[i];
        if (c == '"') {
          i = StringEnd(text, i);
          continue;
        }
        ++i;
        if (c == '[' || c == '{') {
          ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
          return i;
        }
      }
    }
    default: {  // a literal or a number: up to a delimiter or the end of the text
      const std::size_t end = text.find_first_of(",]} \t\n\r", at);
      return end == std::string_view::npos ? text.size() : end;
    }
  }
}

std::size_t DecodeString(std::string_view text, std::size_t at, std::string& out) {
  Parser parser(text, nullptr, at);
  (void)parser.ReadString(&out);  // cannot fail: the text was checked
  return parser.Pos();
}

}  // namespace

Result<Document> Parse(std::string_view text) {
  std::vector<Node> nodes;
  if (auto read = Parser(text, &nodes).Run(); !read) return std::unexpected(std::move(read.error()));
  return Document{std::move(nodes)};
}

Result<Value> Read(std::string_view text) {
  if (auto checked = Parser(text, nullptr).Run(); !checked) return std::unexpected(std::move(checked.error()));
  return Value(text, SkipSpace(text, 0));
}

Kind Value::kind() const {
  switch (text_[at_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: return Kind::Number;
  }
}

bool Value::Boolean() const { return text_[at_] == 't'; }

std::string Value::String() const {
  std::string out;
  DecodeString(text_, at_, out);
  return out;
}

std::string_view Value::Number() const { return text_.substr(at_, ValueEnd(text_, at_) - at_); }

std::optional<Value> Elements::Next() {
  std::size_t at = SkipSpace(text_, next_);
  if (text_[at] == ']') return std::nullopt;
  if (text_[at] == ',') at = SkipSpace(text_, at + 1);
  next_ = ValueEnd(text_, at);
  return Value(text_, at);
}

std::optional<Members::Member> Members::Next() {
  std::size_t at = SkipSpace(text_, next_);
  if (text_[at] == '}') return std::nullopt;
  if (text_[at] == ',') at = SkipSpace(text_, at + 1);
  key_.clear();
  at = SkipSpace(text_, DecodeString(text_, at, key_));
  at = SkipSpace(text_, at + 1);  // the colon
  next_ = ValueEnd(text_, at);
  return Member{key_, Value(text_, at)};
}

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
