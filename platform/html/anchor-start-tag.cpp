/*
 * Wraps myhtml's insertion modes so that a second <a> start tag removes the very <a> node that was
 * open. The wrapper is instantiated once per mode, and its template argument picks the handler to
 * fall back on. Tokens other than an <a> start tag, and an <a> with no open one before it, go to
 * that handler unchanged.
 */
#include "platform/html/anchor-start-tag.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstddef>

#include "platform/html/insertion-modes.hpp"

namespace platform::html {

namespace {

// The modes whose rules for an <a> start tag are the body's; in the table modes, with
// foster parenting.
bool HandsAnchorsToBody(myhtml_insertion_mode mode) {
  switch (mode) {
    case MyHTML_INSERTION_MODE_IN_BODY:
    case MyHTML_INSERTION_MODE_IN_CAPTION:
    case MyHTML_INSERTION_MODE_IN_CELL:
    case MyHTML_INSERTION_MODE_IN_TABLE:
    case MyHTML_INSERTION_MODE_IN_TABLE_BODY:
    case MyHTML_INSERTION_MODE_IN_ROW: return true;
    default: return false;
  }
}

bool FosterParents(myhtml_insertion_mode mode) {
  return mode == MyHTML_INSERTION_MODE_IN_TABLE || mode == MyHTML_INSERTION_MODE_IN_TABLE_BODY ||
         mode == MyHTML_INSERTION_MODE_IN_ROW;
}

// The body's rules for an <a> start tag, with the library's own steps.
template <std::size_t mode>
struct WithTheOpenAnchorTakenOff {
  static bool Mode(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    const auto next = ModesBefore<WithTheOpenAnchorTakenOff>()[mode];
    if (token->tag_id != MyHTML_TAG_A || (token->type & MyHTML_TOKEN_TYPE_CLOSE) != 0) return next(tree, token);
    // The node is remembered before the adoption agency algorithm runs, since a search afterwards
    // could find a copy in its place.
    myhtml_tree_node_t* open = myhtml_tree_active_formatting_between_last_marker(tree, MyHTML_TAG_A, nullptr);
    if (open == nullptr) return next(tree, token);
    const bool foster = FosterParents(static_cast<myhtml_insertion_mode>(mode));
    // Must stay set through both the algorithm and the insertion below, and be cleared before
    // returning, or later nodes would be foster parented too.
    if (foster) tree->foster_parenting = true;
    myhtml_tree_adoption_agency_algorithm(tree, token, MyHTML_TAG_A);
    if (myhtml_tree_active_formatting_find(tree, open, nullptr)) myhtml_tree_active_formatting_remove(tree, open);
    if (myhtml_tree_open_elements_find(tree, open, nullptr)) myhtml_tree_open_elements_remove(tree, open);
    // Reopens the remaining formatting elements first, so that the new <a> is inserted inside
    // them.
    myhtml_tree_active_formatting_reconstruction(tree);
    myhtml_tree_node_t* anchor = myhtml_tree_node_insert_html_element(tree, token);
    myhtml_tree_active_formatting_append_with_check(tree, anchor);
    if (foster) tree->foster_parenting = false;
    // False tells the tree builder that the token is used up and needs no second pass.
    return false;
  }
};

}  // namespace

void TakeOffTheOpenAnchorItself(myhtml* parser) {
  WrapInsertionModes<WithTheOpenAnchorTakenOff>(parser, HandsAnchorsToBody);
}

}  // namespace platform::html
