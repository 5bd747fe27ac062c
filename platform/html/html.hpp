#pragma once

// HTML5 document parsing (myhtml), single-threaded and with scripting enabled, put right
// where the library departs from HTML5 in ways this layer can mend exactly.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

struct myhtml;
struct myhtml_tree;
struct myhtml_tree_node;

namespace platform::html {

enum class NodeKind { Document, Element, Text, Comment, Other };

// A node of a parsed document, valid while the document lives. A default
// Node is "no node" (past the last sibling, below a leaf).
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return node_ != nullptr; }

  NodeKind Kind() const;
  // Elements: the tag name, lower case for HTML elements.
  std::string_view Name() const;
  // Text and comments: the character data, references decoded.
  std::string_view Text() const;
  // The value of the first attribute with this (lower-case) name.
  std::optional<std::string_view> Attribute(std::string_view name) const;

  Node FirstChild() const;
  Node NextSibling() const;

 private:
  friend class Document;
  explicit Node(myhtml_tree_node* node) : node_(node) {}
  myhtml_tree_node* node_ = nullptr;
};

class Document {
 public:
  // Parses UTF-8 text as a whole document, with the implied html, head and body.
  static Result<Document> Parse(std::string_view text);

  Node Root() const;

 private:
  struct ParserDeleter {
    void operator()(myhtml* parser) const;
  };
  struct TreeDeleter {
    void operator()(myhtml_tree* tree) const;
  };
  Document() = default;

  std::unique_ptr<myhtml, ParserDeleter> parser_;
  std::unique_ptr<myhtml_tree, TreeDeleter> tree_;  // after parser_, so it goes first
};

}  // namespace platform::html
