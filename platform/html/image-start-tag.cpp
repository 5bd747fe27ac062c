#include "platform/html/image-start-tag.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

// Exported by the library, though its headers do not declare them.
extern "C" bool myhtml_insertion_mode_in_table(myhtml_tree_t* tree, myhtml_token_node_t* token);
extern "C" bool myhtml_insertion_mode_in_table_body(myhtml_tree_t* tree, myhtml_token_node_t* token);
extern "C" bool myhtml_insertion_mode_in_row(myhtml_tree_t* tree, myhtml_token_node_t* token);

namespace platform::html {

namespace {

// Only the HTML insertion modes come here: in SVG, <image> is an element of its own.
template <myhtml_insertion_f mode>
bool WithImageAsImg(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  if (token->tag_id == MyHTML_TAG_IMAGE && (token->type & MyHTML_TOKEN_TYPE_CLOSE) == 0) token->tag_id = MyHTML_TAG_IMG;
  return mode(tree, token);
}

}  // namespace

void ReadImageAsImgInTables(myhtml* parser) {
  parser->insertion_func[MyHTML_INSERTION_MODE_IN_TABLE] = WithImageAsImg<myhtml_insertion_mode_in_table>;
  parser->insertion_func[MyHTML_INSERTION_MODE_IN_TABLE_BODY] = WithImageAsImg<myhtml_insertion_mode_in_table_body>;
  parser->insertion_func[MyHTML_INSERTION_MODE_IN_ROW] = WithImageAsImg<myhtml_insertion_mode_in_row>;
}

}  // namespace platform::html
