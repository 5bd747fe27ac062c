#include "platform/yaml/yaml.hpp"

#include <yaml.h>

#include <optional>
#include <string>
#include <unordered_map>

namespace platform::yaml {
namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

class Parser {
 public:
  Parser() { ready_ = yaml_parser_initialize(&parser_) != 0; }
  ~Parser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool Ready() const { return ready_; }
  yaml_parser_t* Get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ready_ = false;
};

// Safe to delete also after a failed parse: libyaml leaves the event zeroed then.
class Event {
 public:
  Event() = default;
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  yaml_event_t* Get() { return &event_; }

 private:
  yaml_event_t event_{};
};

// libyaml's reader decodes all the bytes that its read handler gives it, up to 16384 at a
// time. Handing out one byte per call keeps it to the characters that the scanner asks for,
// so the bytes after the end of the first document are never decoded.
class ByteFeed {
 public:
  explicit ByteFeed(std::string_view text) : text_(text) {}

  static int Read(void* data, unsigned char* buffer, std::size_t size, std::size_t* sizeRead) {
    ByteFeed& feed = *static_cast<ByteFeed*>(data);
    *sizeRead = 0;
    if (size > 0 && feed.next_ < feed.text_.size()) {
      *buffer = static_cast<unsigned char>(feed.text_[feed.next_++]);
      *sizeRead = 1;
    }
    return 1;
  }

 private:
  std::string_view text_;
  std::size_t next_ = 0;
};

std::string LineError(std::size_t line, std::string_view problem, const char* context, std::size_t contextLine) {
  std::string text = "yaml: line " + std::to_string(line) + ": " + std::string(problem);
  if (context != nullptr) {
    text += std::string(" (") + context;
    if (contextLine != line) text += " at line " + std::to_string(contextLine);
    text += ")";
  }
  return text;
}

std::string ErrorText(const yaml_parser_t& parser) {
  if (parser.error == YAML_MEMORY_ERROR) return "yaml: out of memory";
  std::string problem = parser.problem != nullptr ? parser.problem : "unknown error";
  // libyaml reports an encoding fault with its byte offset only.
  if (parser.error == YAML_READER_ERROR) {
    return "yaml: " + problem + " at byte offset " + std::to_string(parser.problem_offset);
  }
  return LineError(parser.problem_mark.line + 1, problem, parser.context, parser.context_mark.line + 1);
}

std::string_view Chars(const yaml_char_t* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

bool IsBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The text as libyaml decodes it, walked by the character index of its marks. The index
// starts after a leading byte-order mark; the bytes that libyaml has passed are valid.
class Source {
 public:
  explicit Source(std::string_view bytes) : bytes_(bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
      encoding_ = YAML_UTF16LE_ENCODING;
      pos_ = 2;
    } else if (bytes.starts_with("\xFE\xFF")) {
      encoding_ = YAML_UTF16BE_ENCODING;
      pos_ = 2;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
      pos_ = 3;
    }
  }

  // Moves forward to the character with this index.
  void Seek(std::size_t index) {
    while (index_ < index && pos_ < bytes_.size()) Next();
  }

  // The current character; 0 at the end.
  char32_t Peek() const {
    if (pos_ >= bytes_.size()) return 0;
    if (encoding_ == YAML_UTF8_ENCODING) {
      const std::size_t width = Utf8Width();
      char32_t c = Byte(0) & (width == 1 ? 0x7F : 0xFF >> (width + 1));
      for (std::size_t k = 1; k < width; ++k) c = c << 6 | (Byte(k) & 0x3F);
      return c;
    }
    const char32_t unit = Unit(0);
    if ((unit & 0xFC00) != 0xD800) return unit;
    return 0x10000 + ((unit & 0x3FF) << 10) + (Unit(2) & 0x3FF);
  }

  void Next() {
    if (encoding_ == YAML_UTF8_ENCODING) {
      pos_ += Utf8Width();
    } else {
      pos_ += (Unit(0) & 0xFC00) == 0xD800 ? 4 : 2;
    }
    ++index_;
  }

  // Steps over one line break, CR LF being one.
  void SkipBreak(std::size_t& line) {
    const bool cr = Peek() == '\r';
    Next();
    if (cr && Peek() == '\n') Next();
    ++line;
  }

 private:
  char32_t Byte(std::size_t k) const {
    return pos_ + k < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_ + k]) : 0;
  }
  char32_t Unit(std::size_t k) const {
    return encoding_ == YAML_UTF16LE_ENCODING ? Byte(k) | Byte(k + 1) << 8 : Byte(k) << 8 | Byte(k + 1);
  }
  std::size_t Utf8Width() const {
    const char32_t lead = Byte(0);
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }

  std::string_view bytes_;
  yaml_encoding_t encoding_ = YAML_UTF8_ENCODING;
  std::size_t pos_ = 0;
  std::size_t index_ = 0;
};

// libyaml reads "\/" as "/", an escape that came with YAML 1.2; YAML 1.1 has no such escape,
// so it fails as any unknown escape does. `start` is where the node's event starts.
Result<void> RejectSlashEscape(Source& source, const yaml_mark_t& start) {
  source.Seek(start.index);
  std::size_t line = start.line + 1;
  // An anchor and a tag may come first, each followed by blanks, line breaks or a comment.
  for (char32_t c = source.Peek(); c != '"' && c != 0; c = source.Peek()) {
    if (IsBreak(c)) {
      source.SkipBreak(line);
      continue;
    }
    const bool word = c == '&' || c == '!';
    const bool comment = c == '#';
    do {
      source.Next();
      c = source.Peek();
    } while (c != 0 && !IsBreak(c) && (comment || (word && c != ' ' && c != '\t')));
  }
  const std::size_t quoteLine = line;
  source.Next();
  for (char32_t c = source.Peek(); c != '"' && c != 0; c = source.Peek()) {
    if (IsBreak(c)) {
      source.SkipBreak(line);
      continue;
    }
    source.Next();
    if (c != '\\') continue;
    if (source.Peek() == '/') {
      return Fail(LineError(line, "found unknown escape character", "while parsing a quoted scalar", quoteLine));
    }
    if (IsBreak(source.Peek())) {
      source.SkipBreak(line);
    } else {
      source.Next();
    }
  }
  return {};
}

// Builds the node list from the events of one document, without recursion, so that the depth
// of nesting costs only this list.
class Builder {
 public:
  Result<void> Add(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        Node node = Start(Kind::Scalar, event.data.scalar.tag, event.start_mark, YAML_DEFAULT_SCALAR_TAG);
        node.text.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        node.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        Attach(Create(std::move(node), event.data.scalar.anchor));
        return {};
      }
      case YAML_SEQUENCE_START_EVENT:
        Open(Start(Kind::Sequence, event.data.sequence_start.tag, event.start_mark, YAML_DEFAULT_SEQUENCE_TAG),
             event.data.sequence_start.anchor);
        return {};
      case YAML_MAPPING_START_EVENT:
        Open(Start(Kind::Mapping, event.data.mapping_start.tag, event.start_mark, YAML_DEFAULT_MAPPING_TAG),
             event.data.mapping_start.anchor);
        return {};
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: open_.pop_back(); return {};
      case YAML_ALIAS_EVENT: {
        const auto found = anchors_.find(std::string(Chars(event.data.alias.anchor)));
        if (found == anchors_.end()) {
          return Fail(LineError(event.start_mark.line + 1, "found undefined alias", nullptr, 0));
        }
        Attach(found->second);
        return {};
      }
      default: return {};
    }
  }

  Document Take() { return std::move(doc_); }

 private:
  struct Collection {
    std::size_t node;
    std::optional<std::size_t> key;  // a mapping's key that waits for its value
  };

  static Node Start(Kind kind, const yaml_char_t* tag, const yaml_mark_t& mark, const char* defaultTag) {
    Node node;
    node.kind = kind;
    node.tagged = tag != nullptr;
    node.nonSpecific = Chars(tag) == "!";
    node.tag = tag == nullptr || Chars(tag) == "!" ? std::string_view(defaultTag) : Chars(tag);
    node.line = static_cast<int>(mark.line) + 1;
    return node;
  }

  // The anchor names the node from here on, its own contents included.
  std::size_t Create(Node node, const yaml_char_t* anchor) {
    const std::size_t index = doc_.nodes.size();
    doc_.nodes.push_back(std::move(node));
    if (anchor != nullptr) anchors_.insert_or_assign(std::string(Chars(anchor)), index);
    return index;
  }

  void Open(Node node, const yaml_char_t* anchor) {
    const std::size_t index = Create(std::move(node), anchor);
    Attach(index);
    open_.push_back(Collection{index, std::nullopt});
  }

  // Makes the node the next item or key or value of the innermost open collection; the
  // first node, the root, has none.
  void Attach(std::size_t index) {
    if (open_.empty()) return;
    Collection& parent = open_.back();
    Node& node = doc_.nodes[parent.node];
    if (node.kind == Kind::Sequence) {
      node.items.push_back(index);
    } else if (!parent.key) {
      parent.key = index;
    } else {
      node.pairs.push_back(Pair{*parent.key, index});
      parent.key.reset();
    }
  }

  Document doc_;
  std::vector<Collection> open_;
  std::unordered_map<std::string, std::size_t> anchors_;
};

}  // namespace

Result<Document> Load(std::string_view text) {
  Parser parser;
  if (!parser.Ready()) return Fail("yaml: out of memory");
  // The encoding (UTF-8, or UTF-16 after its byte-order mark) is detected by libyaml.
  ByteFeed feed(text);
  yaml_parser_set_input(parser.Get(), &ByteFeed::Read, &feed);

  Source source(text);
  Builder builder;
  for (;;) {
    Event event;
    if (yaml_parser_parse(parser.Get(), event.Get()) == 0) return Fail(ErrorText(*parser.Get()));
    const yaml_event_t& e = *event.Get();
    // The parser is asked for nothing after the first document.
    if (e.type == YAML_DOCUMENT_END_EVENT || e.type == YAML_STREAM_END_EVENT) return builder.Take();
    if (e.type == YAML_SCALAR_EVENT && e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
      if (auto checked = RejectSlashEscape(source, e.start_mark); !checked) return std::unexpected(checked.error());
    }
    if (auto added = builder.Add(e); !added) return std::unexpected(added.error());
  }
}

bool IsNull(const Node& node) {
  if (node.tag == std::string(kCoreTagPrefix) + "null") return true;
  if (node.kind != Kind::Scalar || !node.plain) return false;
  // Only the string tag, written out, makes the empty text a string.
  if (node.text.empty()) return !node.tagged || node.nonSpecific || node.tag != std::string(kCoreTagPrefix) + "str";
  if (node.tagged) return false;
  return node.text == "~" || node.text == "null" || node.text == "Null" || node.text == "NULL";
}

std::string ShortTag(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  return std::string(tag);
}

}  // namespace platform::yaml
