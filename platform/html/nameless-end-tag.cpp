#include "platform/html/nameless-end-tag.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tokenizer.h>

#include <cstddef>

// The library's own end tag open state: exported, though its headers do not declare it.
extern "C" size_t myhtml_tokenizer_state_end_tag_open(myhtml_tree_t* tree, myhtml_token_node_t* token_node,
                                                      const char* html, size_t html_offset, size_t html_size);

namespace platform::html {

namespace {

// The data state's "</" has been read when the tokenizer enters this state.
std::size_t EndTagOpen(myhtml_tree_t* tree, myhtml_token_node_t* token_node, const char* html, std::size_t html_offset,
                       std::size_t html_size) {
  if (html_offset >= html_size || html[html_offset] != '>') {
    return myhtml_tokenizer_state_end_tag_open(tree, token_node, html, html_offset, html_size);
  }
  // Ends the pending text before "</" (the library queues it and starts the next token),
  // then lets the text go on after ">".
  const std::size_t slash = tree->global_offset + html_offset - 2;
  myhtml_token_node_t* next =
      myhtml_tokenizer_queue_create_text_node_if_need(tree, token_node, html, slash, MyHTML_TOKEN_TYPE_DATA);
  if (next == nullptr) return myhtml_tokenizer_state_end_tag_open(tree, token_node, html, html_offset, html_size);
  next->raw_begin = tree->global_offset + html_offset + 1;
  tree->state = MyHTML_TOKENIZER_STATE_DATA;
  return html_offset + 1;
}

}  // namespace

void DropNamelessEndTags(myhtml* parser) { parser->parse_state_func[MyHTML_TOKENIZER_STATE_END_TAG_OPEN] = EndTagOpen; }

}  // namespace platform::html
