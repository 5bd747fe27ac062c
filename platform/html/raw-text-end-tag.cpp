#include "platform/html/raw-text-end-tag.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tokenizer.h>

#include <cstddef>

// The library's own raw-text end tag name state: exported, though its headers do not declare it.
extern "C" size_t myhtml_tokenizer_state_rawtext_end_tag_name(myhtml_tree_t* tree, myhtml_token_node_t* token_node,
                                                              const char* html, size_t html_offset, size_t html_size);

namespace platform::html {

namespace {

// The library's state shares its end tag check with RCDATA, which on another name goes on
// in RCDATA; nothing else in this state leads there. The check leaves the other tag's name
// on the pending text, which would keep the raw text's end of file from emitting it.
std::size_t RawTextEndTagName(myhtml_tree_t* tree, myhtml_token_node_t* token_node, const char* html,
                              std::size_t html_offset, std::size_t html_size) {
  const std::size_t offset =
      myhtml_tokenizer_state_rawtext_end_tag_name(tree, token_node, html, html_offset, html_size);
  if (tree->state == MyHTML_TOKENIZER_STATE_RCDATA) {
    tree->state = MyHTML_TOKENIZER_STATE_RAWTEXT;
    token_node->tag_id = MyHTML_TAG__UNDEF;
  }
  return offset;
}

}  // namespace

void KeepRawTextAfterOtherEndTags(myhtml* parser) {
  parser->parse_state_func[MyHTML_TOKENIZER_STATE_RAWTEXT_END_TAG_NAME] = RawTextEndTagName;
}

}  // namespace platform::html
