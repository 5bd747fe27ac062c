#pragma once

// Our own JSON reader and writer (RFC 8259).
//
// The reader validates a whole text before anything is stored and turns it into
// a flat list of nodes in document order, so that neither parsing nor walking
// nor freeing a deeply nested value recurses.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// One value. An object's members are stored as the key (a String node)
// followed by the nodes of the member's value.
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

inline constexpr int kMaxDepth = 10000;

// Syntax errors: empty or white-space-only text, trailing data, nesting deeper than kMaxDepth, ...
Result<Document> Parse(std::string_view text);

// "null", "bool", "number", "string", "array", "object": the kind of a value in mismatch texts.
std::string_view KindName(Kind kind);

// Whether an object key names a field: byte-equal after unescaping, else equal with the case
// of ASCII letters ignored and U+017F (long s) standing for "s".
bool KeyMatches(std::string_view key, std::string_view field);

// Walking: the elements of the array at index i are at i + 1, then nodes[j].end for each
// next one, until nodes[i].end. The members of the object at index i: the key at k, its value
// at k + 1, the next key at nodes[k + 1].end, until nodes[i].end.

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
