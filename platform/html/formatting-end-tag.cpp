#include "platform/html/formatting-end-tag.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/rules.h>
#include <myhtml/tree.h>

// Exported by the library, though its headers do not declare them.
extern "C" bool myhtml_insertion_mode_in_caption(myhtml_tree_t* tree, myhtml_token_node_t* token);
extern "C" bool myhtml_insertion_mode_in_cell(myhtml_tree_t* tree, myhtml_token_node_t* token);

namespace platform::html {

namespace {

// The elements whose end tags run the adoption agency algorithm.
bool IsFormatting(myhtml_tag_id_t tag) {
  switch (tag) {
    case MyHTML_TAG_A:
    case MyHTML_TAG_B:
    case MyHTML_TAG_BIG:
    case MyHTML_TAG_CODE:
    case MyHTML_TAG_EM:
    case MyHTML_TAG_FONT:
    case MyHTML_TAG_I:
    case MyHTML_TAG_NOBR:
    case MyHTML_TAG_S:
    case MyHTML_TAG_SMALL:
    case MyHTML_TAG_STRIKE:
    case MyHTML_TAG_STRONG:
    case MyHTML_TAG_TT:
    case MyHTML_TAG_U: return true;
    default: return false;
  }
}

// The modes that pass such an end tag to the "in body" rules; the table modes have a
// table, row or section element as the current node then, which makes the end tag ignored.
template <myhtml_insertion_f mode>
bool WithFormattingEndTags(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  if ((token->type & MyHTML_TOKEN_TYPE_CLOSE) != 0 && IsFormatting(token->tag_id) &&
      myhtml_tree_active_formatting_between_last_marker(tree, token->tag_id, nullptr) == nullptr) {
    return myhtml_insertion_mode_in_body_other_end_tag(tree, token);
  }
  return mode(tree, token);
}

}  // namespace

void CloseFormattingElementsOffTheList(myhtml* parser) {
  parser->insertion_func[MyHTML_INSERTION_MODE_IN_BODY] = WithFormattingEndTags<myhtml_insertion_mode_in_body>;
  parser->insertion_func[MyHTML_INSERTION_MODE_IN_CAPTION] = WithFormattingEndTags<myhtml_insertion_mode_in_caption>;
  parser->insertion_func[MyHTML_INSERTION_MODE_IN_CELL] = WithFormattingEndTags<myhtml_insertion_mode_in_cell>;
}

}  // namespace platform::html
