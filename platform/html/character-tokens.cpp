#include "platform/html/character-tokens.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tag.h>
#include <myhtml/tree.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/html/character-reference.hpp"
#include "platform/html/insertion-modes.hpp"
#include "platform/text/text.hpp"

namespace platform::html {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// White space: every character is, NULs left aside where the tree builder drops them.
bool AllWhiteSpace(std::string_view text, bool nulsDropped) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsWhiteSpace(c) && !(nulsDropped && c == '\0')) return false;
  }
  return true;
}

void SetFlag(myhtml_token_node_t* token, myhtml_token_type flag, bool on) {
  token->type = static_cast<myhtml_token_type>(on ? (token->type | flag) : (token->type & ~flag));
}

void Replace(mycore_string_t* str, std::string_view text) {
  mycore_string_clean(str);
  mycore_string_append(str, text.data(), text.size());
}

std::string NulsReplaced(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  for (const char c : text) {
    if (c == '\0')
      replaced += kReplacement;
    else
      replaced += c;
  }
  return replaced;
}

// A NUL run as one NUL: the tree builder's dropping garbles runs, and drops them all anyway.
std::string NulRunsCollapsed(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0' && i > 0 && text[i - 1] == '\0') continue;
    collapsed += text[i];
  }
  return collapsed;
}

// The tree builder's choice for the text token about to be dispatched: foreign content
// (SVG, MathML), where a NUL becomes U+FFFD, or the HTML insertion modes.
bool InForeignContent(myhtml_tree_t* tree) {
  if (tree->open_elements == nullptr || tree->open_elements->length == 0) return false;
  myhtml_tree_node_t* node = myhtml_tree_adjusted_current_node(tree);
  return node != nullptr && node->ns != MyHTML_NAMESPACE_HTML && !myhtml_tree_is_mathml_integration_point(tree, node) &&
         !myhtml_tree_is_html_integration_point(tree, node);
}

// The insertion modes in which a NUL is no white space: it makes them imply elements
// or leave the mode, where the later modes then drop it.
bool NulIsText(myhtml_insertion_mode mode) {
  switch (mode) {
    case MyHTML_INSERTION_MODE_INITIAL:
    case MyHTML_INSERTION_MODE_BEFORE_HTML:
    case MyHTML_INSERTION_MODE_BEFORE_HEAD:
    case MyHTML_INSERTION_MODE_IN_HEAD:
    case MyHTML_INSERTION_MODE_IN_HEAD_NOSCRIPT:
    case MyHTML_INSERTION_MODE_AFTER_HEAD:
    case MyHTML_INSERTION_MODE_IN_COLUMN_GROUP:
    case MyHTML_INSERTION_MODE_AFTER_BODY:
    case MyHTML_INSERTION_MODE_AFTER_AFTER_BODY: return true;
    default: return false;
  }
}

constexpr auto kNotDataState = MyHTML_TOKEN_TYPE_RCDATA | MyHTML_TOKEN_TYPE_RAWTEXT | MyHTML_TOKEN_TYPE_SCRIPT |
                               MyHTML_TOKEN_TYPE_PLAINTEXT | MyHTML_TOKEN_TYPE_CDATA | MyHTML_TOKEN_TYPE_COMMENT;

void DecodeText(myhtml_tree_t* tree, myhtml_token_node_t* token, std::string_view raw) {
  if ((token->type & MyHTML_TOKEN_TYPE_RCDATA) != 0) {  // <title>, <textarea>
    Replace(&token->str, NulsReplaced(DecodeCharacterReferences(raw, ReferenceContext::Text)));
    return;
  }
  std::string text = DecodeCharacterReferences(raw, ReferenceContext::Text);
  if (InForeignContent(tree)) {
    // There a NUL, as U+FFFD, does not count against white space either.
    SetFlag(token, MyHTML_TOKEN_TYPE_WHITESPACE, AllWhiteSpace(text, true));
    text = NulsReplaced(text);
    SetFlag(token, MyHTML_TOKEN_TYPE_NULL, false);
  } else {
    text = NulRunsCollapsed(text);
    SetFlag(token, MyHTML_TOKEN_TYPE_NULL, text.find('\0') != std::string::npos);
    SetFlag(token, MyHTML_TOKEN_TYPE_WHITESPACE, AllWhiteSpace(text, !NulIsText(tree->insert_mode)));
  }
  Replace(&token->str, text);
}

// Text without references and NULs the library takes as it is, and judges as HTML5 does.
bool NeedsDecoding(std::string_view raw) {
  return raw.find_first_of(std::string_view("&\0", 2)) != std::string_view::npos;
}

// The source of a part of a token; none where the library's offsets lie outside the source.
std::optional<std::string_view> Part(std::string_view source, std::size_t begin, std::size_t length) {
  if (begin > source.size() || length > source.size() - begin) return std::nullopt;
  return source.substr(begin, length);
}

void DecodeAttributeValues(myhtml_token_node_t* token, std::string_view source) {
  for (myhtml_token_attr_t* attribute = token->attr_first; attribute != nullptr; attribute = attribute->next) {
    const auto raw = Part(source, attribute->raw_value_begin, attribute->raw_value_length);
    if (!raw || !NeedsDecoding(*raw)) continue;
    Replace(&attribute->value, NulsReplaced(DecodeCharacterReferences(*raw, ReferenceContext::AttributeValue)));
  }
}

// A tag name with NULs keeps them raw in the library, where HTML5 has U+FFFD (and lower case).
void ReplaceNulsInTagName(myhtml_tree_t* tree, myhtml_token_node_t* token, std::string_view raw) {
  if (raw.find('\0') == std::string_view::npos) return;
  std::string name;
  for (const char c : raw) {
    if (c == '\0')
      name += kReplacement;
    else
      name += text::LowerAscii(c);
  }
  if (const myhtml_tag_context_t* tag = myhtml_tag_get_by_name(tree->tags, name.data(), name.size())) {
    token->tag_id = tag->id;
    return;
  }
  token->tag_id = myhtml_tag_add(tree->tags, name.data(), name.size(), MyHTML_TOKENIZER_STATE_DATA, true);
  myhtml_tag_set_category(tree->tags, token->tag_id, MyHTML_NAMESPACE_HTML, MyHTML_TAG_CATEGORIES_ORDINARY);
}

// Called for each token once the library has decoded it, right before the tree builder takes it.
void* AfterToken(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
  const std::string_view source = *static_cast<const std::string_view*>(context);
  if (token->tag_id == MyHTML_TAG__TEXT) {
    // A text that begins right after "<" or "</" and runs to the end is what the library
    // makes of an unfinished tag name; HTML5 drops it, the library mostly does too, as
    // white space, and is left to it.
    const auto raw = Part(source, token->raw_begin, token->raw_length);
    const std::string_view before = source.substr(0, raw ? token->raw_begin : 0);
    const bool unfinishedTag =
        (before.ends_with('<') || before.ends_with("</")) && token->raw_begin + token->raw_length == source.size();
    if ((token->type & (kNotDataState & ~MyHTML_TOKEN_TYPE_RCDATA)) == 0 && raw && NeedsDecoding(*raw) &&
        !unfinishedTag) {
      DecodeText(tree, token, *raw);
    }
  } else if (token->tag_id != MyHTML_TAG__COMMENT && token->tag_id != MyHTML_TAG__DOCTYPE &&
             token->tag_id != MyHTML_TAG__END_OF_FILE) {
    if (const auto name = Part(source, token->raw_begin, token->raw_length)) ReplaceNulsInTagName(tree, token, *name);
    DecodeAttributeValues(token, source);
  }
  return context;
}

// Text that leaves a mode in which a NUL counted as text comes to modes that drop it,
// where the rest is judged alone.
template <std::size_t mode>
struct DroppingNuls {
  static bool Mode(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    if (token->tag_id == MyHTML_TAG__TEXT && (token->type & kNotDataState) == 0 &&
        (token->type & MyHTML_TOKEN_TYPE_NULL) != 0) {
      SetFlag(token, MyHTML_TOKEN_TYPE_WHITESPACE,
              AllWhiteSpace(std::string_view(token->str.data, token->str.length), true));
    }
    return ModesBefore<DroppingNuls>()[mode](tree, token);
  }
};

}  // namespace

void JudgeNulTextInTheModesThatDropNuls(myhtml* parser) {
  WrapInsertionModes<DroppingNuls>(
      parser, [](myhtml_insertion_mode mode) { return !NulIsText(mode) && mode != MyHTML_INSERTION_MODE_TEXT; });
}

void DecodeCharacterTokens(myhtml_tree* tree, const std::string_view* source) {
  myhtml_callback_after_token_done_set(tree, AfterToken, const_cast<std::string_view*>(source));
}

void StopDecodingCharacterTokens(myhtml_tree* tree) { myhtml_callback_after_token_done_set(tree, nullptr, nullptr); }

}  // namespace platform::html
