#include "matrix-client/html-to-text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "matrix-client/matrix-reference.hpp"
#include "platform/html/html.hpp"

// The conversion streams: the tree is walked iteratively and every character goes
// straight to the output, except white space, which each joined text holds back
// until something follows it (so that trimming needs no second pass). Line
// prefixes (quotes, list indents) are written after each line feed that is let
// through, which keeps deeply nested lists and quotes linear in the output size.

namespace matrixclient {

std::size_t WhiteSpaceLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned char {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char c = at(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  switch (c) {
    case 0xC2:  // U+0085, U+00A0
      return at(1) == 0x85 || at(1) == 0xA0 ? 2 : 0;
    case 0xE1:  // U+1680
      return at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (at(1) == 0x80) {
        const unsigned char last = at(2);
        return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
      }
      return at(1) == 0x81 && at(2) == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
    default: return 0;
  }
}

std::int64_t ListStart(std::optional<std::string_view> start) {
  if (!start || start->empty()) return 1;
  std::string_view digits = *start;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || negative) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    // Accumulated as a negative number, which reaches INT64_MIN too.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) return 0;
  }
  if (negative) return value;
  return value == INT64_MIN ? 0 : -value;
}

ListNumbers OrderedListNumbers(std::int64_t first, std::int64_t children) {
  // Where first + children - 1 is below 1, the width is that of the first number, then the
  // widest, its minus sign counted as a digit; a negative number in a list that reaches 1 is
  // wider than the width and gets no padding. A start whose last number would not fit 64 bits
  // counts as 0, like any unreadable value.
  std::int64_t last = 0;
  if (__builtin_add_overflow(first, children - 1, &last)) {
    first = 0;
    last = children - 1;
  }
  return {first, std::to_string(last >= 1 ? last : first).size()};
}

namespace {

using platform::html::Node;
using platform::html::NodeKind;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

enum class Rule { Joined, Marker, Break, HorizontalRule, Heading, Link, List, CodeBlock, Quote };

struct ElementRule {
  std::string_view name;
  Rule rule;
  std::string_view marker;  // Marker: written before and after; Heading: the "#"s
};

constexpr ElementRule kElementRules[] = {
    {"b", Rule::Marker, "**"},       {"strong", Rule::Marker, "**"},   {"i", Rule::Marker, "_"},
    {"em", Rule::Marker, "_"},       {"s", Rule::Marker, "~~"},        {"strike", Rule::Marker, "~~"},
    {"del", Rule::Marker, "~~"},     {"code", Rule::Marker, "`"},      {"tt", Rule::Marker, "`"},
    {"br", Rule::Break, ""},         {"hr", Rule::HorizontalRule, ""}, {"h1", Rule::Heading, "#"},
    {"h2", Rule::Heading, "##"},     {"h3", Rule::Heading, "###"},     {"h4", Rule::Heading, "####"},
    {"h5", Rule::Heading, "#####"},  {"h6", Rule::Heading, "######"},  {"a", Rule::Link, ""},
    {"ul", Rule::List, ""},          {"ol", Rule::List, ""},           {"pre", Rule::CodeBlock, ""},
    {"blockquote", Rule::Quote, ""},
};

ElementRule RuleFor(std::string_view name) {
  for (const ElementRule& rule : kElementRules) {
    if (rule.name == name) return rule;
  }
  return {name, Rule::Joined, ""};  // u, ins, p, div, span, table, html, body and the rest: C alone
}

// Elements whose text stands on lines of its own inside a joined text.
bool IsBlock(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {"p",  "h1", "h2",  "h3",         "h4",  "h5", "h6",
                                                 "ol", "ul", "pre", "blockquote", "div", "hr", "table"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

enum class Closing { None, Marker, LinkSuffix, RoomLink, Quote, CodeBlock };

struct Frame {
  enum class Kind { Joined, Plain, List } kind = Kind::Joined;
  Node next;                    // the next child to convert
  bool strip = true;            // line feeds are removed from text nodes
  bool wrapped = false;         // a block inside a joined text: a line feed follows it
  std::size_t trimmer = 0;      // the joined frame that holds back this frame's white space
  std::size_t prefixBase = 0;   // line prefixes of the frames above
  std::size_t prefixDepth = 0;  // ... and of this one

  // Joined frames.
  bool started = false;      // something other than white space has been written
  std::size_t startOut = 0;  // where that began in the output
  std::string pending;       // white space that waits for what follows
  bool quote = false;        // the first line takes the quote prefix as well

  // Lists.
  bool ordered = false;
  std::int64_t first = 1;
  std::size_t width = 0;
  std::int64_t items = 0;

  // What the element adds when its children are done.
  Closing closing = Closing::None;
  std::string_view marker;
  std::string suffix;

  // Links whose text is compared with expected when they close.
  bool compares = false;
  std::string expected;

  // Code blocks: the output and the pending white space where the content began.
  std::size_t contentOut = 0;
  std::size_t contentPending = 0;
};

class Converter {
 public:
  TextBuffer Run(Node document) {
    Frame root;
    root.next = document.FirstChild();
    frames_.push_back(std::move(root));
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (!top.next) {
        Close();
        continue;
      }
      const Node child = top.next;
      top.next = child.NextSibling();
      Convert(child);
    }
    return std::move(out_);
  }

 private:
  std::size_t Top() const { return frames_.size() - 1; }

  void Convert(Node node) {
    const std::size_t level = Top();
    switch (node.Kind()) {
      case NodeKind::Text:
        if (frames_[level].kind != Frame::Kind::List) EmitText(node.Text(), level);
        return;
      case NodeKind::Element: break;
      default:  // comments, doctypes
        return;
    }
    const std::string_view name = node.Name();
    if (frames_[level].kind == Frame::Kind::List) {
      if (name == "li") OpenItem(node);
      return;
    }
    const bool wrapped = frames_[level].kind == Frame::Kind::Joined && IsBlock(name);
    if (wrapped) Emit("\n", level);
    const ElementRule rule = RuleFor(name);
    switch (rule.rule) {
      case Rule::Break: Emit("\n", level); break;
      case Rule::HorizontalRule: Emit("\n---\n", level); break;
      case Rule::Joined: Push(Frame::Kind::Joined, node); break;
      case Rule::Marker:
        Emit(rule.marker, level);
        Push(Frame::Kind::Joined, node).closing = Closing::Marker;
        frames_.back().marker = rule.marker;
        break;
      case Rule::Heading:
        Push(Frame::Kind::Plain, node);
        Emit(rule.marker, Top());
        Emit(" ", Top());
        break;
      case Rule::Link: OpenLink(node); break;
      case Rule::List: OpenList(node, name == "ol"); break;
      case Rule::CodeBlock: OpenCodeBlock(node); break;
      case Rule::Quote: {
        Frame& quote = Push(Frame::Kind::Joined, node, "> ");
        quote.quote = true;
        quote.closing = Closing::Quote;
        break;
      }
    }
    if (wrapped) {
      if (Top() > level)
        frames_.back().wrapped = true;
      else
        Emit("\n", level);
    }
  }

  Frame& Push(Frame::Kind kind, Node node, std::string_view linePrefix = "") {
    const Frame& parent = frames_.back();
    Frame frame;
    frame.kind = kind;
    frame.next = node.FirstChild();
    frame.strip = parent.strip;
    frame.trimmer = kind == Frame::Kind::Joined ? frames_.size() : parent.trimmer;
    frame.prefixBase = chainEnds_.size();
    if (!linePrefix.empty()) {
      chain_ += linePrefix;
      chainEnds_.push_back(chain_.size());
    }
    frame.prefixDepth = chainEnds_.size();
    frames_.push_back(std::move(frame));
    return frames_.back();
  }

  void OpenItem(Node item) {
    const std::size_t level = Top();
    Frame& list = frames_[level];
    if (list.items > 0) Emit("\n", level);
    std::string prefix = "* ";
    std::size_t indent = 2;
    if (list.ordered) {
      const std::string number = std::to_string(list.first + list.items);
      prefix = number + ". ";
      prefix.append(list.width > number.size() ? list.width - number.size() : 0, ' ');
      indent = list.width + 2;
    }
    ++list.items;
    Emit(prefix, level);
    Push(Frame::Kind::Joined, item, std::string(indent, ' '));
  }

  void OpenList(Node list, bool ordered) {
    Frame& frame = Push(Frame::Kind::List, list);
    frame.ordered = ordered;
    if (!ordered) return;
    std::int64_t children = 0;
    for (Node child = list.FirstChild(); child; child = child.NextSibling()) ++children;
    const ListNumbers numbers = OrderedListNumbers(ListStart(list.Attribute("start")), children);
    frame.first = numbers.first;
    frame.width = numbers.width;
  }

  void OpenCodeBlock(Node pre) {
    Node content = pre;
    std::string_view language;
    const Node first = pre.FirstChild();
    if (first && first.Kind() == NodeKind::Element && first.Name() == "code") {
      content = first;  // the pre element's later children are left out
      if (const std::optional<std::string_view> name = first.Attribute("class");
          name && name->starts_with("language-")) {
        language = name->substr(std::string_view("language-").size());
      }
    }
    Frame& frame = Push(Frame::Kind::Plain, content);
    frame.strip = false;
    frame.closing = Closing::CodeBlock;
    const std::size_t level = Top();
    Emit("```", level);
    Emit(language, level);
    Emit("\n", level);
    frames_[level].contentOut = out_.Size();
    frames_[level].contentPending = frames_[frames_[level].trimmer].pending.size();
  }

  void OpenLink(Node link) {
    const std::string_view target = link.Attribute("href").value_or("");
    if (target.empty()) {
      Push(Frame::Kind::Joined, link);
      return;
    }
    const std::optional<MatrixReference> reference = ParseMatrixReference(target);
    if (!reference) {
      Compare(Push(Frame::Kind::Joined, link), target).closing = Closing::LinkSuffix;
      frames_.back().suffix = " (" + std::string(target) + ")";
      return;
    }
    const std::string permalink = std::string(kPermalinkBase) + reference->primary;
    switch (reference->primary.front()) {
      case '@': Push(Frame::Kind::Joined, link); return;
      case '#':
        if (reference->secondary.empty()) {
          Emit(reference->primary, Top());
          return;
        }
        break;
      case '!':
        if (reference->secondary.empty()) {
          Compare(Push(Frame::Kind::Joined, link), reference->primary).closing = Closing::RoomLink;
          frames_.back().suffix = " (" + permalink + ")";
          return;
        }
        break;
      default: break;
    }
    if (!reference->secondary.empty()) {
      Emit(permalink + "/" + reference->secondary, Top());
      return;
    }
    // An event as the primary identifier.
    Frame& frame = Push(Frame::Kind::Joined, link);
    frame.closing = Closing::LinkSuffix;
    frame.suffix = " (" + permalink + ")";
  }

  static Frame& Compare(Frame& frame, std::string_view expected) {
    frame.compares = true;
    frame.expected = expected;
    return frame;
  }

  void Close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    chain_.resize(frame.prefixBase == 0 ? 0 : chainEnds_[frame.prefixBase - 1]);
    chainEnds_.resize(frame.prefixBase);
    if (frames_.empty()) return;
    const std::size_t level = Top();
    const bool equal = frame.compares && TextEquals(frame);
    switch (frame.closing) {
      case Closing::None: break;
      case Closing::Marker: Emit(frame.marker, level); break;
      case Closing::LinkSuffix:
        if (!equal) Emit(frame.suffix, level);
        break;
      case Closing::RoomLink:
        // Equal to the room: the text becomes the permalink, whose base goes in front.
        if (equal)
          out_.Insert(frame.startOut, kPermalinkBase);
        else
          Emit(frame.suffix, level);
        break;
      case Closing::Quote:
        if (!frame.started) Emit("> ", level);
        break;
      case Closing::CodeBlock: {
        const std::string& pending = frames_[frame.trimmer].pending;
        const bool committed = out_.Size() > frame.contentOut;
        char last = 0;
        if (pending.size() > (committed ? 0 : frame.contentPending))
          last = pending.back();
        else if (committed)
          last = out_.Back();
        if (last != '\n') Emit("\n", level);
        Emit("```", level);
        break;
      }
    }
    if (frame.wrapped) Emit("\n", level);
  }

  void EmitText(std::string_view text, std::size_t level) {
    if (!frames_[level].strip) {
      Emit(text, level);
      return;
    }
    for (;;) {
      const std::size_t lf = text.find('\n');
      Emit(text.substr(0, lf), level);
      if (lf == std::string_view::npos) return;
      text.remove_prefix(lf + 1);
    }
  }

  // Text that belongs to the frame at level: white space waits in its joined frame.
  void Emit(std::string_view text, std::size_t level) {
    Frame& trimmer = frames_[frames_[level].trimmer];
    for (std::size_t i = 0; i < text.size();) {
      if (const std::size_t space = WhiteSpaceLength(text, i); space > 0) {
        if (trimmer.started) trimmer.pending.append(text, i, space);
        i += space;
        continue;
      }
      std::size_t end = i + 1;
      while (end < text.size() && WhiteSpaceLength(text, end) == 0) ++end;
      Commit(frames_[level].trimmer);
      out_.Append(text.substr(i, end - i));
      i = end;
    }
  }

  // Something other than white space follows: the joined frames above it that have not begun
  // begin now, and the white space they hold back is written.
  void Commit(std::size_t trimmer) {
    starting_.clear();
    std::size_t frame = trimmer;
    while (frame != kNone && !frames_[frame].started) {
      starting_.push_back(frame);
      frame = frame == 0 ? kNone : frames_[frame - 1].trimmer;
    }
    if (frame != kNone && !frames_[frame].pending.empty()) Flush(frame);
    for (auto it = starting_.rbegin(); it != starting_.rend(); ++it) {
      Frame& begun = frames_[*it];
      begun.started = true;
      begun.startOut = out_.Size();
      if (begun.quote) out_.Append("> ");
    }
  }

  void Flush(std::size_t level) {
    const std::string pending = std::move(frames_[level].pending);
    frames_[level].pending.clear();
    std::string_view rest = pending;
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
      out_.Append(rest.substr(0, lf + 1));
      PutLinePrefixes(level);
      rest.remove_prefix(lf + 1);
    }
    out_.Append(rest);
  }

  // The prefixes of the frames that a new line of the frame at level lies in, outermost first.
  void PutLinePrefixes(std::size_t level) {
    const std::size_t depth = frames_[level].prefixDepth;
    if (depth > 0) out_.Append(std::string_view(chain_).substr(0, chainEnds_[depth - 1]));
  }

  // Whether the text of a closed link equals its expected text. The link wrote out_ from
  // startOut on (the links inside it have closed and settled their texts), where each line feed
  // is followed by the line prefixes of the frames around the link, which are no part of its
  // text. At most expected.size() + 1 bytes of the text are looked at, so that links nested in
  // links cost no more than their targets' lengths, however deep the nesting.
  bool TextEquals(const Frame& link) const {
    if (!link.started) return link.expected.empty();
    const std::size_t above = link.prefixBase == 0 ? 0 : chainEnds_[link.prefixBase - 1];
    std::size_t matched = 0;
    for (std::size_t i = link.startOut; i < out_.Size(); ++i) {
      if (matched == link.expected.size() || out_[i] != link.expected[matched]) return false;
      ++matched;
      if (out_[i] == '\n') i += above;
    }
    return matched == link.expected.size();
  }

  std::vector<Frame> frames_;
  TextBuffer out_;
  std::string chain_;                   // the line prefixes of the open frames, outermost first
  std::vector<std::size_t> chainEnds_;  // where each ends in chain_
  std::vector<std::size_t> starting_;
};

}  // namespace

TextBuffer HtmlToTextBuffer(std::string_view html) {
  std::string tabsExpanded;
  tabsExpanded.reserve(html.size());
  for (const char c : html) {
    if (c == '\t')
      tabsExpanded += "    ";
    else
      tabsExpanded += c;
  }
  const platform::Result<platform::html::Document> document = platform::html::Document::Parse(tabsExpanded);
  if (!document) return {};
  return Converter().Run(document->Root());
}

std::string HtmlToText(std::string_view html) { return std::string(HtmlToTextBuffer(html).View()); }

}  // namespace matrixclient
