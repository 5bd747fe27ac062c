/*
 * Parses UTF-8 text with myhtml into a document that owns the parser and the tree, and reads that
 * tree through small node handles that hold only a library pointer. Parsing goes in a fixed order:
 * create the parser, install the HTML5 corrections on it, create the tree from it, then feed the
 * text with token decoding hooked in for that one call. Handles and the views they return own
 * nothing, so they must not be used after the document is gone. A library step that fails ends the
 * parse with an error, and what was built so far is released.
 */
#include "platform/html/html.hpp"

#include <myhtml/api.h>

#include <algorithm>

#include "platform/html/anchor-start-tag.hpp"
#include "platform/html/character-tokens.hpp"
#include "platform/html/formatting-end-tag.hpp"
#include "platform/html/image-start-tag.hpp"
#include "platform/html/menuitem-start-tag.hpp"
#include "platform/html/nameless-end-tag.hpp"
#include "platform/html/raw-text-end-tag.hpp"
#include "platform/html/tree-settings.hpp"
#include "platform/text/text.hpp"

namespace platform::html {

namespace {

// myhtml loses the LF that ends a text after a CR and a character reference ("\r&amp;\n"
// keeps no LF). HTML5 turns CR LF and a lone CR into LF before it tokenizes, so doing the
// same here first changes nothing else (a reference such as &#13; still gives a CR).
std::string NormaliseNewlines(std::string_view text) {
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR before an LF adds nothing, because the next round copies the LF: "a\r\r\nb" gives
    // "a\n\nb", one LF for the lone CR and one for the pair.
    if (text[i] != '\r') {
      normalised += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      normalised += '\n';
    }
  }
  return normalised;
}

// The element names that SVG writes in mixed case. myhtml names an element by its tag,
// whose name is SVG's, also for an element outside SVG, which HTML5 names in lower case.
constexpr std::string_view kMixedCaseSvgNames[] = {"altglyph",
                                                   "altglyphdef",
                                                   "altglyphitem",
                                                   "animatecolor",
                                                   "animatemotion",
                                                   "animatetransform",
                                                   "clippath",
                                                   "feblend",
                                                   "fecolormatrix",
                                                   "fecomponenttransfer",
                                                   "fecomposite",
                                                   "feconvolvematrix",
                                                   "fediffuselighting",
                                                   "fedisplacementmap",
                                                   "fedistantlight",
                                                   "fedropshadow",
                                                   "feflood",
                                                   "fefunca",
                                                   "fefuncb",
                                                   "fefuncg",
                                                   "fefuncr",
                                                   "fegaussianblur",
                                                   "feimage",
                                                   "femerge",
                                                   "femergenode",
                                                   "femorphology",
                                                   "feoffset",
                                                   "fepointlight",
                                                   "fespecularlighting",
                                                   "fespotlight",
                                                   "fetile",
                                                   "feturbulence",
                                                   "foreignobject",
                                                   "glyphref",
                                                   "lineargradient",
                                                   "radialgradient",
                                                   "textpath"};

// Allocates nothing: the result is either the view passed in or an entry of the static table, so
// "foreignObject" gives "foreignobject". A name with capitals that the table lacks comes back
// unchanged, so the table has to cover each mixed-case name that the library can return.
std::string_view LowerCaseName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return name;
  for (const std::string_view lower : kMixedCaseSvgNames) {
    if (text::EqualsIgnoringAsciiCase(name, lower)) return lower;
  }
  return name;
}

}  // namespace

NodeKind Node::Kind() const {
  switch (myhtml_node_tag_id(node_)) {
    case MyHTML_TAG__TEXT: return NodeKind::Text;
    case MyHTML_TAG__COMMENT: return NodeKind::Comment;
    case MyHTML_TAG__DOCTYPE: return NodeKind::Other;
    default:
      // The document node is recognised by identity, not by its tag; any other node that gets here
      // counts as an element.
      if (myhtml_tree_get_document(myhtml_node_tree(node_)) == node_) return NodeKind::Document;
      return NodeKind::Element;
  }
}

std::string_view Node::Name() const {
  std::size_t length = 0;
  const char* name = myhtml_tag_name_by_id(myhtml_node_tree(node_), myhtml_node_tag_id(node_), &length);
  if (name == nullptr) return std::string_view();
  // Inside SVG the mixed case is right and stays: "clipPath" there, but "clippath" for the same
  // tag elsewhere.
  if (myhtml_node_namespace(node_) == MyHTML_NAMESPACE_SVG) return std::string_view(name, length);
  return LowerCaseName(std::string_view(name, length));
}

std::string_view Node::Text() const {
  std::size_t length = 0;
  const char* text = myhtml_node_text(node_, &length);
  return text == nullptr ? std::string_view() : std::string_view(text, length);
}

// Compares names byte for byte, so the caller passes HTML names in lower case. The first match
// outside a foreign namespace wins.
std::optional<std::string_view> Node::Attribute(std::string_view name) const {
  for (myhtml_tree_attr_t* attribute = myhtml_node_attribute_first(node_); attribute != nullptr;
       attribute = myhtml_attribute_next(attribute)) {
    std::size_t keyLength = 0;
    const char* key = myhtml_attribute_key(attribute, &keyLength);
    if (key == nullptr || std::string_view(key, keyLength) != name) continue;
    // In SVG and MathML, xlink:href is named href too, in a namespace of its own.
    if (const myhtml_namespace_t ns = myhtml_attribute_namespace(attribute);
        ns != MyHTML_NAMESPACE_UNDEF && ns != MyHTML_NAMESPACE_HTML) {
      // Goes on rather than giving up, since a plain attribute may follow: in SVG, xlink:href="x"
      // href="y" gives "y".
      continue;
    }
    std::size_t valueLength = 0;
    const char* value = myhtml_attribute_value(attribute, &valueLength);
    // An attribute without a value is still present, so it gives an empty view; nullopt is kept
    // for one that is absent.
    return value == nullptr ? std::string_view() : std::string_view(value, valueLength);
  }
  return std::nullopt;
}

// Without a child this wraps a null pointer, and such a node tests false, which is what ends a
// loop over siblings.
Node Node::FirstChild() const { return Node(myhtml_node_child(node_)); }

Node Node::NextSibling() const { return Node(myhtml_node_next(node_)); }

void Document::ParserDeleter::operator()(myhtml* parser) const { myhtml_destroy(parser); }

void Document::TreeDeleter::operator()(myhtml_tree* tree) const { myhtml_tree_destroy(tree); }

Result<Document> Document::Parse(std::string_view text) {
  Document document;
  // Single mode: the parser's default starts worker threads.
  document.parser_.reset(myhtml_create());
  if (!document.parser_ ||
      myhtml_init(document.parser_.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
    return Fail("html parser: init failed");
  }
  DropNamelessEndTags(document.parser_.get());
  KeepRawTextAfterOtherEndTags(document.parser_.get());
  // Overwrites the handlers for the body, caption and cell modes instead of wrapping them, so a
  // correction that wraps one of these modes has to be installed after it.
  CloseFormattingElementsOffTheList(document.parser_.get());
  ReadImageAsImgInTables(document.parser_.get());
  KeepMenuitemsOpen(document.parser_.get());
  TakeOffTheOpenAnchorItself(document.parser_.get());
  // As the outermost wrapper it sets the white space flag before passing the token to the handlers
  // installed earlier, which then judge the text by the corrected flag.
  JudgeNulTextInTheModesThatDropNuls(document.parser_.get());
  document.tree_.reset(myhtml_tree_create());
  if (!document.tree_ || myhtml_tree_init(document.tree_.get(), document.parser_.get()) != MyHTML_STATUS_OK) {
    return Fail("html parser: tree init failed");
  }
  EnableScripting(document.tree_.get());
  std::string normalised;
  // The string is assigned first and the view then refers to it, not to the temporary. It is
  // declared outside the condition because the view must last through the parse.
  if (text.find('\r') != std::string_view::npos) text = normalised = NormaliseNewlines(text);
  ReserveStacks(document.tree_.get(), text);
  // The hook keeps the address of this local view and looks up token offsets in it, so it must
  // show the same bytes that the parser gets and stay unchanged until the hook is removed.
  DecodeCharacterTokens(document.tree_.get(), &text);
  const mystatus_t status = myhtml_parse(document.tree_.get(), MyENCODING_UTF_8, text.data(), text.size());
  // Comes before the status check so that the hook is removed after a failed parse too; the tree
  // outlives this call, and the pointer to the local view would not.
  StopDecodingCharacterTokens(document.tree_.get());
  if (status != MyHTML_STATUS_OK) return Fail("html parser: parse failed");
  return document;
}

// This is the node above the html element; a doctype and top-level comments are its children as
// well.
Node Document::Root() const { return Node(myhtml_tree_get_document(tree_.get())); }

}  // namespace platform::html
