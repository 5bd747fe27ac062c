#pragma once

// Our own JSON reader and writer (RFC 8259).
//
// The reader validates a whole text before anything is read from it. A reader then walks the
// values it wants with Value, Elements and Members, which decode only what is asked for and
// skip everything else without keeping anything of it; Parse keeps every value instead, as a
// flat list of nodes in document order. Neither parsing nor walking nor freeing a deeply nested
// value recurses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

inline constexpr int kMaxDepth = 10000;

// One value of a text that Read accepted; it borrows the text.
class Value {
 public:
  Kind kind() const;
  bool Boolean() const;             // a Bool
  std::string String() const;       // a String, decoded: invalid UTF-8 and lone surrogates as U+FFFD
  std::string_view Number() const;  // a Number: its source text

 private:
  friend class Elements;
  friend class Members;
  friend Result<Value> Read(std::string_view text);
  Value(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::string_view text_;
  std::size_t at_;  // the value's first byte
};

// Checks the whole text and gives its top-level value. Syntax errors: empty or white-space-only
// text, trailing data, nesting deeper than kMaxDepth, ...
Result<Value> Read(std::string_view text);

// The elements of an array, in order.
class Elements {
 public:
  explicit Elements(const Value& array) : text_(array.text_), next_(array.at_ + 1) {}
  std::optional<Value> Next();  // nullopt after the last

 private:
  std::string_view text_;
  std::size_t next_;  // where the next element or the closing bracket is looked for
};

// The members of an object, in document order (a repeated key comes as often as it stands).
class Members {
 public:
  struct Member {
    std::string_view key;  // decoded like a String; valid until the next call of Next
    Value value;
  };

  explicit Members(const Value& object) : text_(object.text_), next_(object.at_ + 1) {}
  std::optional<Member> Next();  // nullopt after the last

 private:
  std::string_view text_;
  std::size_t next_;
  std::string key_;
};

// The whole text as nodes, for tools and tests that look at every value: one node per value,
// an object's members stored as the key (a String node) followed by the nodes of its value.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;   // the value of a Bool
  std::uint32_t end = 0;  // index just past this value's last node (a key or scalar: its own index + 1)
  std::string text;       // String and keys: the decoded text, invalid UTF-8 and lone surrogates as U+FFFD;
                          // Number: its source text
};

struct Document {
  std::vector<Node> nodes;  // nodes[0] is the top-level value
};

// The syntax errors of Read.
Result<Document> Parse(std::string_view text);

// Walking: the elements of the array at index i are at i + 1, then nodes[j].end for each
// next one, until nodes[i].end. The members of the object at index i: the key at k, its value
// at k + 1, the next key at nodes[k + 1].end, until nodes[i].end.

// "null", "bool", "number", "string", "array", "object": the kind of a value in mismatch texts.
std::string_view KindName(Kind kind);

// The plan records' key rule (the homeserver's answers compare keys byte for byte): whether an
// object key names a field: byte-equal after unescaping, else equal with the case of ASCII
// letters ignored and U+017F (long s) standing for "s".
bool KeyMatches(std::string_view key, std::string_view field);

// Appends text as a JSON string: quotation mark and backslash escaped with a backslash,
// \n \r \t, every other control character and < > & as \u00XX (lower-case hex),
// U+2028 and U+2029 as \u2028 \u2029, each byte that is not part of valid UTF-8 as \ufffd,
// everything else unchanged.
void AppendString(std::string& out, std::string_view text);

// The length of text written by AppendString.
std::size_t StringLength(std::string_view text);

// The same without the quotation marks. A text may be written in pieces that are cut before
// a byte that is not a UTF-8 continuation byte (0x80 to 0xBF): they give the same JSON.
void AppendStringContent(std::string& out, std::string_view text);

// Compact JSON (no white space between tokens); commas are placed by the writer.
class Writer {
 public:
  void BeginObject();
  void EndObject();
  void Key(std::string_view key);
  void String(std::string_view value);
  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Separate();
  std::string out_;
  bool needComma_ = false;
};

}  // namespace platform::json
