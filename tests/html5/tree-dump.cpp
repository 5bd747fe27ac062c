// Reads documents from standard input, each as its length in bytes, a line feed and the
// bytes, parses each with platform::html and writes its tree in the same way (length, line
// feed, tree) in the indented form of html5lib's tree-construction test data, without
// namespaces and with only the attributes named in kAttributes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/html/html.hpp"

namespace {

using platform::html::Document;
using platform::html::Node;
using platform::html::NodeKind;

// The attributes that the generated markup uses, in sorted order as html5lib writes them.
constexpr std::array<std::string_view, 5> kAttributes = {"class", "href", "id", "start", "title"};

struct Entry {
  Node node;
  std::size_t depth;
};

// Pushes the children of a node so that the first one is popped first.
void PushChildren(Node node, std::size_t depth, std::vector<Entry>& stack) {
  const std::size_t first = stack.size();
  for (Node child = node.FirstChild(); child; child = child.NextSibling()) stack.push_back({child, depth});
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

// An explicit stack: generated markup may nest deeply.
void Dump(Node root, std::string& out) {
  std::vector<Entry> stack;
  PushChildren(root, 0, stack);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    const std::string indent = "| " + std::string(2 * depth, ' ');
    switch (node.Kind()) {
      case NodeKind::Element:
        out += indent + "<" + std::string(node.Name()) + ">\n";
        for (const std::string_view name : kAttributes) {
          if (const auto value = node.Attribute(name)) {
            out += indent + "  " + std::string(name) + "=\"" + std::string(*value) + "\"\n";
          }
        }
        break;
      case NodeKind::Text: out += indent + "\"" + std::string(node.Text()) + "\"\n"; break;
      case NodeKind::Comment: out += indent + "<!-- " + std::string(node.Text()) + " -->\n"; break;
      default: out += indent + "<!DOCTYPE>\n"; break;
    }
    PushChildren(node, depth + 1, stack);
  }
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::size_t length = 0;
  while (std::cin >> length) {
    std::cin.get();  // the line feed after the length
    std::string html(length, '\0');
    if (!std::cin.read(html.data(), static_cast<std::streamsize>(length))) return 1;
    const auto document = Document::Parse(html);
    std::string out = "#document\n";
    if (document) {
      Dump(document->Root(), out);
    } else {
      out = "#failure " + document.error().text + "\n";
    }
    std::cout << out.size() << '\n' << out;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
