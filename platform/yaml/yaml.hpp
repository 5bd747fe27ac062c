#pragma once

// The first YAML 1.1 document of a text as a flat list of nodes.
//
// Nodes refer to each other by index. An alias is not a node of its own: it
// names the index of the anchored node, so a text full of aliases stays as
// small as the text, and walking it never expands anything.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::yaml {

enum class Kind { Scalar, Sequence, Mapping };

struct Pair {
  std::size_t key = 0;
  std::size_t value = 0;
};

struct Node {
  Kind kind = Kind::Scalar;
  // The resolved tag in full ("tag:yaml.org,2002:str"); an untagged node and the
  // non-specific tag "!" both carry the default tag of their kind.
  std::string tag;
  bool tagged = false;             // a tag was written, "!" included
  bool nonSpecific = false;        // the tag written was "!" alone
  std::string text;                // a scalar's text after quoting, escapes and folding
  bool plain = false;              // a scalar written without quotes and not as a block scalar
  int line = 0;                    // 1-based line where the node starts, its tag or anchor included
  std::vector<std::size_t> items;  // a sequence's elements
  std::vector<Pair> pairs;         // a mapping's entries, in document order
};

struct Document {
  std::vector<Node> nodes;  // nodes[0] is the root; empty when the text holds no document
};

// Loads the first document only: nothing after its end is decoded, so a later
// document may hold any bytes. A syntax error fails with "yaml: line N: ...".
// An anchor may be given again; an alias names the latest node with its anchor.
Result<Document> Load(std::string_view text);

// Whether YAML 1.1 reads the node as null: a plain untagged "", "~", "null",
// "Null" or "NULL", a plain empty scalar with any tag but !!str, or a node tagged !!null.
// A tagged "null" ("!!str null", "! null") is the text, and "!!str" alone the empty text.
bool IsNull(const Node& node);

// The tag as a reader would write it: "tag:yaml.org,2002:seq" as "!!seq".
std::string ShortTag(std::string_view tag);

}  // namespace platform::yaml
