// The JSON reader and writer: the reader accepts exactly the grammar, builds a well-formed node
// list, walks the same values without one, and reads back whatever the writer wrote.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/support.hpp"
#include "platform/json/json.hpp"

namespace {

using fuzz::Require;
using platform::json::Kind;

// Read accepts what Parse accepts, and a walk over its values meets the nodes in order. The walk
// keeps its open containers on a stack of its own, as deep texts need.
void CheckWalk(std::string_view text, const platform::Result<platform::json::Document>& doc) {
  using platform::json::Elements;
  using platform::json::Members;
  const auto top = platform::json::Read(text);
  Require(top.has_value() == doc.has_value(), "Read and Parse accept the same texts");
  if (!top) {
    Require(top.error().text == doc.error().text, "Read and Parse give the same syntax error");
    return;
  }
  const auto& nodes = doc->nodes;
  std::size_t next = 0;  // the node that the walk meets next
  std::vector<std::variant<Elements, Members>> open;
  // Takes exactly one node per value. A container is only put on the stack here; its contents are
  // met by the loop below, so the depth of the text costs no call stack.
  const auto meet = [&](const platform::json::Value& value) {
    Require(next < nodes.size() && value.kind() == nodes[next].kind, "the walk meets the nodes' kinds in order");
    const auto& node = nodes[next++];
    switch (value.kind()) {
      case Kind::Bool: Require(value.Boolean() == node.boolean, "a walked bool is the node's"); break;
      case Kind::Number: Require(value.Number() == node.text, "a walked number is the node's"); break;
      case Kind::String: Require(value.String() == node.text, "a walked string is the node's"); break;
      case Kind::Array: open.emplace_back(Elements(value)); break;
      case Kind::Object: open.emplace_back(Members(value)); break;
      case Kind::Null: break;
    }
  };
  meet(*top);
  while (!open.empty()) {
    // The innermost open container is always the one advanced. When it has no more values it is
    // popped, and its parent goes on where it stopped, which gives the depth-first order of the
    // node list.
    if (auto* elements = std::get_if<Elements>(&open.back())) {
      if (const auto element = elements->Next()) {
        // May push onto `open` and so move its entries; `elements` must not be used after this
        // call.
        meet(*element);
      } else {
        open.pop_back();
      }
    } else if (const auto member = std::get<Members>(open.back()).Next()) {
      // The node list holds a key as a node of its own in front of its value, so the key is
      // compared and stepped over before the value is met.
      Require(next < nodes.size() && nodes[next].text == member->key, "a walked key is the node's");
      ++next;
      meet(member->value);
    } else {
      open.pop_back();
    }
  }
  // Without this a walk that stopped early would pass, having matched only the first nodes.
  Require(next == nodes.size(), "the walk meets every node");
}

void CheckReader(std::string_view text) {
  const auto doc = platform::json::Parse(text);
  // The reference gets the reader's own depth limit, so both must refuse a text nested deeper than
  // that.
  Require(doc.has_value() == fuzz::IsJson(text, platform::json::kMaxDepth), "the reader accepts exactly JSON");
  if (doc) {
    fuzz::RequireWellFormed(*doc);
  } else {
    Require(!doc.error().text.empty(), "a syntax error has a text");
  }
  CheckWalk(text, doc);
}

// Any bytes as one string: safe to put in HTML, and read back as their repaired form.
void CheckString(std::string_view text) {
  std::string json;
  platform::json::AppendString(json, text);
  for (std::size_t i = 0; i < json.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the comparison with
    // 0x20.
    const auto c = static_cast<unsigned char>(json[i]);
    Require(c >= 0x20 && c != '<' && c != '>' && c != '&', "no control or markup character is written raw");
    // compare cuts the range at the end of the string, so the last two positions need no special
    // case.
    Require(json.compare(i, 3, "\xE2\x80\xA8") != 0 && json.compare(i, 3, "\xE2\x80\xA9") != 0,
            "U+2028 and U+2029 are escaped");
  }
  Require(fuzz::IsUtf8(json), "the writer's output is UTF-8");
  const auto doc = platform::json::Parse(json);
  Require(doc.has_value() && doc->nodes.size() == 1 && doc->nodes[0].kind == Kind::String, "a written string reads");
  Require(doc->nodes[0].text == fuzz::Repaired(text), "the string reads back repaired");
  // Together with the line above, this also requires that Repaired leaves valid UTF-8 alone.
  if (fuzz::IsUtf8(text)) Require(doc->nodes[0].text == text, "valid UTF-8 reads back unchanged");
}

// Nested objects built by the writer read back node for node.
void CheckWriter(FuzzedDataProvider& in) {
  platform::json::Writer writer;
  std::vector<std::pair<Kind, std::string>> expected;
  // Counts the objects still open, the outermost included.
  int depth = 1;
  writer.BeginObject();
  expected.emplace_back(Kind::Object, "");
  // Ends when the outermost object has been closed, after which nothing more may be written, or
  // when the input is used up.
  while (depth > 0 && in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        const std::string key = in.ConsumeRandomLengthString(32);
        const std::string value = in.ConsumeRandomLengthString(64);
        writer.Key(key);
        writer.String(value);
        // Key and value are two nodes in this order, both repaired because the writer replaces
        // bytes that are no UTF-8. Repeated keys need no care, as each written member has its own
        // nodes.
        expected.emplace_back(Kind::String, fuzz::Repaired(key));
        expected.emplace_back(Kind::String, fuzz::Repaired(value));
        break;
      }
      case 1: {
        const std::string key = in.ConsumeRandomLengthString(32);
        writer.Key(key);
        writer.BeginObject();
        expected.emplace_back(Kind::String, fuzz::Repaired(key));
        expected.emplace_back(Kind::Object, "");
        ++depth;
        break;
      }
      // Closing adds nothing to `expected`, since the node list has no node for the end of an
      // object.
      default: writer.EndObject(); --depth;
    }
  }
  // The input can run out with objects still open, and the text is JSON only once they are closed.
  // If the only draw is a 1 and no bytes are left for the key, depth is 2 and two closings give
  // {"":{}}, which has three nodes.
  for (; depth > 0; --depth) writer.EndObject();
  const auto doc = platform::json::Parse(writer.Text());
  Require(doc.has_value(), "the writer's objects read");
  fuzz::RequireWellFormed(*doc);
  // Also keeps the index below within both lists.
  Require(doc->nodes.size() == expected.size(), "one node per written value");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Require(doc->nodes[i].kind == expected[i].first && doc->nodes[i].text == expected[i].second,
            "the nodes are the written values");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckReader(input);
  CheckString(input);
  // Starts again from the same bytes, now read as choices and strings for the writer instead of as
  // text.
  FuzzedDataProvider provider(data, size);
  CheckWriter(provider);
  return 0;
}
