#include "platform/html/tree-settings.hpp"

#include <myhtml/tree.h>

#include <algorithm>

namespace platform::html {

void EnableScripting(myhtml_tree* tree) {
  tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
}

namespace {

void Reserve(myhtml_tree_list_t* stack, std::size_t entries) {
  if (stack == nullptr || stack->size > entries) return;
  // The library frees and regrows the stack itself, so it must come from its allocator.
  auto* grown = static_cast<myhtml_tree_node_t**>(mycore_realloc(stack->list, entries * sizeof(myhtml_tree_node_t*)));
  if (grown == nullptr) return;  // the parser then grows the stack as before
  stack->list = grown;
  stack->size = entries;
}

}  // namespace

void ReserveStacks(myhtml_tree* tree, std::string_view text) {
  // Every element on a stack comes from a start tag, from a clone that stands in for
  // one, or from one of at most two elements that a tag implies (<td> implies <tbody>
  // and <tr>), besides <html>, <head> and <body>.
  const auto tags = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
  const std::size_t entries = 3 * tags + 16;
  Reserve(tree->open_elements, entries);
  Reserve(tree->active_formatting, entries);
  Reserve(tree->other_elements, entries);
}

}  // namespace platform::html
