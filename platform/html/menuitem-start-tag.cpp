#include "platform/html/menuitem-start-tag.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstddef>

#include "platform/html/insertion-modes.hpp"

namespace platform::html {

namespace {

bool ClosesMenuitem(const myhtml_token_node_t* token) {
  return (token->type & MyHTML_TOKEN_TYPE_CLOSE) == 0 &&
         (token->tag_id == MyHTML_TAG_MENUITEM || token->tag_id == MyHTML_TAG_MENU || token->tag_id == MyHTML_TAG_HR);
}

// Every mode that may hand such a tag on to the body rules, which the library calls
// directly: the current <menuitem> looks like any other element while the tag is handled.
template <std::size_t mode>
struct WithMenuitemsOpen {
  static bool Mode(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    const auto next = ModesBefore<WithMenuitemsOpen>()[mode];
    myhtml_tree_node_t* current = ClosesMenuitem(token) ? myhtml_tree_current_node(tree) : nullptr;
    if (current == nullptr || current->tag_id != MyHTML_TAG_MENUITEM || current->ns != MyHTML_NAMESPACE_HTML) {
      return next(tree, token);
    }
    current->tag_id = MyHTML_TAG_SPAN;
    const bool reprocess = next(tree, token);
    current->tag_id = MyHTML_TAG_MENUITEM;
    return reprocess;
  }
};

}  // namespace

void KeepMenuitemsOpen(myhtml* parser) {
  WrapInsertionModes<WithMenuitemsOpen>(parser, [](myhtml_insertion_mode) { return true; });
}

}  // namespace platform::html
