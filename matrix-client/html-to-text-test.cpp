/*
 * Checks the conversion of HTML to marked-up plain text against tables of inputs and exact
 * outputs. The conversion tables go through ExpectTexts, which compares whole strings, so a stray
 * space or line feed at either end counts as a failure. The helpers for white space, list starts
 * and list numbers are also called directly with values on both sides of their limits, so that a
 * wrong limit shows apart from the rest of the conversion. Deep nesting is checked for its exact
 * text on the ordinary stack and then again on a thread with a small one. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-client/html-to-text.hpp"

namespace {

using matrixclient::HtmlToText;
using matrixclient::ListStart;
using matrixclient::OrderedListNumbers;
using matrixclient::WhiteSpaceLength;

// Both members own their bytes and know their length, so a row can hold NUL characters, provided
// it is built from a literal with the s suffix.
struct Case {
  std::string html;
  std::string text;
};

// EXPECT_EQ does not stop the loop, so one run reports all rows that differ. They all fail at the
// same source line, and only the trace with the markup tells them apart.
void ExpectTexts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlToText(c.html), c.text);
  }
}

// Used with opening tags alone: the parser closes whatever is still open at the end of the input,
// so closing markers appear in the output without closing tags. Zero times gives an empty string.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Spaces at the edges vanish because a joined frame drops white space before its first other
// character and holds back the rest until something follows. In "<b> x </b>" the first space is
// dropped, the second is still pending when the frame closes, and the marker then goes to the
// parent: "**x**". Blocks use the same mechanism: in "<p>a</p><p>b</p>" the line feed before a is
// dropped, the one after a and the one before b wait together and give "a\n\nb", and the last one
// is dropped.
TEST(HtmlToText, ElementsAndJoinedText) {
  // Tabs become four spaces before parsing, so this reaches attribute values and code blocks too.
  // Line feeds are removed after parsing and from text nodes alone, which is why those in an href
  // survive.
  ExpectTexts({
      {"<b>x</b><strong>y</strong>", "**x****y**"},
      {"<i>x</i><em>y</em>", "_x__y_"},
      {"<s>x</s><strike>y</strike><del>z</del>", "~~x~~~~y~~~~z~~"},
      {"<code>x</code><tt>y</tt>", "`x``y`"},
      {"<u>x</u><ins>y</ins><span>z</span><font color=red>!</font><foo>?</foo>", "xyz!?"},
      {"<b></b>", "****"},
      {"<b><i>x</i></b>", "**_x_**"},
      {"a<br>b", "a\nb"},
      {"<B>x</B>", "**x**"},
      // Joined text: trimmed of every White_Space character, inner white space kept.
      {"<b> x </b>", "**x**"},
      {"<b>\xc2\xa0x\xe3\x80\x80</b><b>\xc2\x85y\xe2\x80\xa8</b>", "**x****y**"},
      {"<b>\xe2\x80\x8b</b>", "**\xe2\x80\x8b**"},  // a zero-width space is no white space
      {"<b>a  \n b</b>", "**a   b**"},
      {"  x  ", "x"},
      // Line feeds in text are removed; line breaks come from markup.
      {"a\nb\r\nc\rd", "abcd"},
      {"a\tb", "a    b"},
      // Block elements stand on lines of their own.
      {"<p>a</p><p>b</p>", "a\n\nb"},
      {"x<div>y</div>z", "x\ny\nz"},
      {"<div><div>x</div></div>", "x"},
      {"<span>a<div>b</div></span>", "a\nb"},
      // Character references, comments, doctype.
      {"&lt;b&gt;x&amp;y&#42;&#x2A;", "<b>x&y**"},
      {"a < b", "a < b"},
      {"<!DOCTYPE html>a<!-- b -->c", "ac"},
      {"<!-- only a comment -->", ""},
      {"", ""},
      // With scripting on, noscript holds raw text.
      {"<noscript><b>y</b></noscript>", "<b>y</b>"},
      {"x<noscript><b>y</b></noscript>", "x<b>y</b>"},
      {"<script>a<b>c</b></script>", "a<b>c</b>"},
      {"<title>a<b>c</b></title>", "a<b>c</b>"},
  });
}

// Without the s suffix a row would end at its first NUL and test nothing beyond it. The converter
// copies NULs to the parser and does not count them as white space, so their absence from the
// output depends on the parser.
TEST(HtmlToText, NulCharacters) {
  using namespace std::string_literals;
  // Body text drops them; runs of them once garbled the parser's text nodes.
  ExpectTexts({
      {"a\0b\0c"s, "abc"},
      {"x\0\0\xc3\xa4\0yz"s, "x\xc3\xa4yz"},
      {"<b>\0\0\0x\0\0y\0</b>"s, "**xy**"},
  });
}

TEST(HtmlToText, Links) {
  // For a Matrix reference the first character of the identifier decides: @ keeps the text alone,
  // # replaces it by the alias, and ! either puts the permalink base in front of an equal text or
  // adds the permalink behind it. Anything with an event after the room is replaced by the
  // permalink. The comparison skips line prefixes from quotes around the link but counts those
  // from quotes inside it. So "!r\n> y:e" matches "!r\ny:e" when the quote is outside, while the
  // outer link of the last row needs "> " in its own href.
  ExpectTexts({
      {"<a>x</a>", "x"},
      {"<a href=\"\">x</a>", "x"},
      {"<a href=\"https://e.org\">https://e.org</a>", "https://e.org"},
      {"<a href=\"https://e.org\"> https://e.org </a>", "https://e.org"},
      {"<a href=\"https://e.org\">site</a>", "site (https://e.org)"},
      {"<a href=\"https://e.org\"></a>", "(https://e.org)"},
      {"x <a href=\"https://e.org\"></a>", "x  (https://e.org)"},
      {"<a href=\"a\" href=\"b\">x</a>", "x (a)"},
      {"<a href=\"a&amp;b\tc\">x</a>", "x (a&b    c)"},
      {"<a href=\"a\">a<br></a>", "a"},
      {"<a href=\"**a**\"><b>a</b></a>", "**a**"},
      // Matrix URIs.
      {"<a href=\"matrix:u/alice:e.org\">Alice</a>", "Alice"},
      {"<a href=\"matrix:user/alice:e.org/e/ev\">Alice</a>", "Alice"},
      {"<a href=\"matrix:r/room:e.org\">x</a>", "#room:e.org"},
      {"<a href=\"matrix:room/room:e.org?via=e.org\">x</a>", "#room:e.org"},
      {"<a href=\"MATRIX:r/room:e.org#top\">x</a>", "#room:e.org"},
      {"<a href=\"matrix:roomid/abc:e.org\">!abc:e.org</a>", "https://matrix.to/#/!abc:e.org"},
      {"<a href=\"matrix:roomid/abc:e.org\">room</a>", "room (https://matrix.to/#/!abc:e.org)"},
      {"<a href=\"matrix:roomid/abc:e.org/e/ev\">x</a>", "https://matrix.to/#/!abc:e.org/$ev"},
      {"<a href=\"matrix:r/room:e.org/event/ev\">x</a>", "https://matrix.to/#/#room:e.org/$ev"},
      {"<a href=\"matrix:roomid/a%21b:e.org\">x</a>", "x (https://matrix.to/#/!a%21b:e.org)"},
      // ... and those that break their rules are plain links.
      {"<a href=\"matrix:r/room:e.org/e\">x</a>", "x (matrix:r/room:e.org/e)"},
      {"<a href=\"matrix:r/room:e.org/x/ev\">x</a>", "x (matrix:r/room:e.org/x/ev)"},
      {"<a href=\"matrix:roomid/abc:e.org/e/\">x</a>", "x (matrix:roomid/abc:e.org/e/)"},
      {"<a href=\"matrix:r/\">x</a>", "x (matrix:r/)"},
      {"<a href=\"matrix:group/g:e.org\">x</a>", "x (matrix:group/g:e.org)"},
      {"<a href=\"matrix:u/a/b/c/d\">x</a>", "x (matrix:u/a/b/c/d)"},
      // Permalinks: the host by a plain suffix test, the fragment percent-decoded.
      {"<a href=\"https://matrix.to/#/@alice:e.org\">Alice</a>", "Alice"},
      {"<a href=\"https://matrix.to/#/%23room:e.org\">x</a>", "#room:e.org"},
      {"<a href=\"https://matrix.to/#/#room:e.org\">x</a>", "#room:e.org"},
      {"<a href=\"https://matrix.to/#/!abc:e.org\">!abc:e.org</a>", "https://matrix.to/#/!abc:e.org"},
      {"<a href=\"https://matrix.to/#/!abc:e.org\">Room</a>", "Room (https://matrix.to/#/!abc:e.org)"},
      {"<a href=\"https://matrix.to/#/!abc:e.org?via=e.org\"><b>!abc:e.org</b></a>",
       "**!abc:e.org** (https://matrix.to/#/!abc:e.org)"},
      {"<a href=\"https://matrix.to/#/!abc:e.org/$ev?via=e.org\">x</a>", "https://matrix.to/#/!abc:e.org/$ev"},
      {"<a href=\"https://matrix.to/#/!abc:e.org/\">x</a>", "x (https://matrix.to/#/!abc:e.org)"},
      {"<a href=\"https://matrix.to/#/$ev:e.org\">x</a>", "x (https://matrix.to/#/$ev:e.org)"},
      {"<a href=\"https://matrix.to/#/%24ev%3Fx\">x</a>", "x (https://matrix.to/#/$ev)"},
      // Decoded bytes that are no UTF-8 stay as they are (the JSON writer writes each as U+FFFD).
      {"<a href=\"https://matrix.to/#/!%ef%bf:e/$%c3%a4%ff\">x</a>", "https://matrix.to/#/!\xef\xbf:e/$\xc3\xa4\xff"},
      {"<a href=\"https://matrix.to/#/!%FF:x\">!\xef\xbf\xbd:x</a>", "!\xef\xbf\xbd:x (https://matrix.to/#/!\xff:x)"},
      {"<a href=\"https://matrix.to/#/!%C3%A4:x\">!\xc3\xa4:x</a>", "https://matrix.to/#/!\xc3\xa4:x"},
      {"<a href=\"https://user@chat.matrix.to:8448/x#/%23r:e\">x</a>", "#r:e"},
      {"<a href=\"https://evilmatrix.to/#/%23r:e\">x</a>", "#r:e"},
      {"<a href=\"https://matrix.to:/#/%23r:e\">x</a>", "#r:e"},
      {"<a href=\"https://[::1]:8448/#/%23r:e\">x</a>", "x (https://[::1]:8448/#/%23r:e)"},
      // The suffix test minds the case of letters; a port that is no number leaves no URL.
      {"<a href=\"https://Matrix.TO/#/%23r:e\">x</a>", "x (https://Matrix.TO/#/%23r:e)"},
      {"<a href=\"https://MATRIX.TO/#/@alice:x\">Alice</a>", "Alice (https://MATRIX.TO/#/@alice:x)"},
      {"<a href=\"https://matrix.to:abc/#/%23r:e\">x</a>", "x (https://matrix.to:abc/#/%23r:e)"},
      {"<a href=\"https://matrix.to:84x8/#/@alice:x\">Alice</a>", "Alice (https://matrix.to:84x8/#/@alice:x)"},
      {"<a href=\"//matrix.to/#/%23r:e\">x</a>", "#r:e"},
      {"<a href=\"https://matrix.to/#/x:e.org\">x</a>", "x (https://matrix.to/#/x:e.org)"},
      {"<a href=\"https://matrix.to/#/\">x</a>", "x (https://matrix.to/#/)"},
      {"<a href=\"https://matrix.to/#/%zz\">x</a>", "x (https://matrix.to/#/%zz)"},
      {"<a href=\"https://matrix.to/#/a/b/c/d\">x</a>", "x (https://matrix.to/#/a/b/c/d)"},
      {"<a href=\"https://matrix.to/#/!a:e/x\">x</a>", "x (https://matrix.to/#/!a:e/x)"},
      {"<a href=\"https://matrix.to/\">x</a>", "x (https://matrix.to/)"},
      {"<a href=\"https://matrix.top/#/%23r:e\">x</a>", "x (https://matrix.top/#/%23r:e)"},
      {"<a href=\"https://e.org/matrix.to#/%23r:e\">x</a>", "x (https://e.org/matrix.to#/%23r:e)"},
      // Links inside links (through table cells): the outer one compares the inner one's text.
      {"<a href=\"https://e.org\">x<table><td><a href=\"https://f.org\">y</a></td></table></a>",
       "x\ny (https://f.org) (https://e.org)"},
      {"<a href=\"X&#10;https://matrix.to/#/!r:e\">X<table><td><a "
       "href=\"https://matrix.to/#/!r:e\">!r:e</a></td></table></a>",
       "X\nhttps://matrix.to/#/!r:e"},
      {"<a href=\"X&#10;!r (https://matrix.to/#/!r:e)\">X<table><td><a "
       "href=\"https://matrix.to/#/!r:e\">!r</a></td></table></a>",
       "X\n!r (https://matrix.to/#/!r:e)"},
      {"<blockquote>q<a href=\"https://matrix.to/#/!r%0Ay:e\">!r<br>y:e</a></blockquote>",
       "> qhttps://matrix.to/#/!r\n> y:e"},
      {"<a href=\"&gt; https://matrix.to/#/!r&#10;&gt; y:e\"><table><td><blockquote><a "
       "href=\"https://matrix.to/#/!r%0Ay:e\">!r<br>y:e</a></blockquote></td></table></a>",
       "> https://matrix.to/#/!r\n> y:e"},
  });
}

// The space of an item's marker is held back like other white space. An empty item in the middle
// therefore keeps it, as in "* a\n* \n* b", and an empty last item loses it, as in "* a\n*".
// Children of a list other than li produce no output.
TEST(HtmlToText, Lists) {
  // The width sets both the padding after a number and the indent of later lines, which is width +
  // 2. Start 8 with four children ends at 11, so the width is 2 and "8." gets one extra space.
  // Start -1 with two items ends at 0, so the width is that of "-1", and the second item reads "0.
  // b" with its next line indented by 4.
  ExpectTexts({
      {"<ul><li>a</li><li>b</li></ul>", "* a\n* b"},
      {"<ul><li>a<br>b</li></ul>", "* a\n  b"},
      {"<ul><li> a </li><li></li><li>b</li></ul>", "* a\n* \n* b"},
      {"<ul><li>a</li><li></li></ul>", "* a\n*"},
      {"<ul></ul><ol></ol>x", "x"},
      {"<ul>x<p>y</p><li>a</li></ul>", "* a"},
      {"<li>a</li>", "a"},
      {"x<ul><li>a</li></ul>y", "x\n* a\ny"},
      {"<ul><li>a<ul><li>b<br>c</li></ul></li></ul>", "* a\n  * b\n    c"},
      {"<ol><li>a</li><li>b<br>c</li></ol>", "1. a\n2. b\n   c"},
      {"<ol start=\"9\"><li>a</li><li>b<br>c</li></ol>", "9.  a\n10. b\n    c"},
      {"<ol start=\"+3\"><li>a</li></ol>", "3. a"},
      {"<ol start=\"\"><li>a</li></ol>", "1. a"},
      // Every child counts for the width: here the li, a comment and two white-space texts.
      {"<ol start=\"8\"><li>a</li> <!-- c --> </ol>", "8.  a"},
      {"<ol><li>a</li><li>b</li></ol>", "1. a\n2. b"},
      // Numbers below 1: written with their sign. Up to 1 the width is that of the last
      // number; in a list below 1 that of the first.
      {"<ol start=\"x\"><li>a</li><li>b</li></ol>", "0. a\n1. b"},
      {"<ol start=\"-2\"><li>a</li><li>b</li><li>c</li><li>d<br>e</li></ol>", "-2. a\n-1. b\n0. c\n1. d\n   e"},
      {"<ol start=\"-1\"><li>a</li><li>b<br>c</li></ol>", "-1. a\n0.  b\n    c"},
      {"<ol start=\"-10\"><li>a</li><li>b</li><li>c<br>d</li></ol>", "-10. a\n-9.  b\n-8.  c\n     d"},
      {"<ol start=\"3x\"><li>a</li></ol>", "0. a"},
      {"<ol start=\" 3\"><li>a</li></ol>", "0. a"},
      // Beyond 64 bits, or numbers that would run past it, count as 0.
      {"<ol start=\"99999999999999999999\"><li>a</li></ol>", "0. a"},
      {"<ol start=\"9223372036854775807\"><li>a</li></ol>", "9223372036854775807. a"},
      {"<ol start=\"9223372036854775807\"><li>a</li><li>b</li></ol>", "0. a\n1. b"},
      {"<ol start=\"-9223372036854775808\"><li>a</li></ol>", "-9223372036854775808. a"},
  });
}

// The closing fence needs a line of its own, so a line feed is added unless the content ends with
// one. That last line feed may still be waiting unwritten, as in "a\n", where it is found there
// and not doubled. The line feed after the opening fence does not count as content, which is why
// an empty block gives "```\n\n```".
TEST(HtmlToText, CodeBlocks) {
  // A code block does not trim: its white space belongs to the joined text around it. Elements
  // inside inherit the setting that keeps line feeds, so they survive within b or span as well.
  ExpectTexts({
      {"<pre>a\nb</pre>", "```\na\nb\n```"},
      {"<pre>a\n</pre>", "```\na\n```"},
      {"<pre></pre>", "```\n\n```"},
      {"<pre>\n\na</pre>", "```\n\na\n```"},  // the parser drops the first line feed
      {"<pre>  a  </pre>", "```\n  a  \n```"},
      {"<pre>\tx</pre>", "```\n    x\n```"},
      {"<pre><code class=\"language-go\">x := 1\n</code></pre>", "```go\nx := 1\n```"},
      {"<pre><code class=\"go\">x</code></pre>", "```\nx\n```"},
      {"<pre><code>a</code>b</pre>", "```\na\n```"},
      {"<pre>a<code>b</code></pre>", "```\na`b`\n```"},
      {"<pre><b>a\nb</b></pre>", "```\n**a\nb**\n```"},
      {"<pre>a<span>b\n</span></pre>", "```\nab\n```"},
      {"<pre><div>a</div></pre>", "```\na\n```"},
      {"<pre><ul><li>a</li><li></li></ul></pre>", "```\n* a\n* \n```"},
      {"x<pre>a</pre>y", "x\n```\na\n```\ny"},
      {"<code>a\nb</code>", "`ab`"},
      {"<blockquote><pre>a\nb</pre></blockquote>", "> ```\n> a\n> b\n> ```"},
  });
}

// A quote writes its first "> " when its first visible character arrives, and later lines get
// theirs after each line feed that is let through. A quote that stays empty writes its marker on
// closing, and the trailing space survives only if more text follows.
TEST(HtmlToText, Quotes) {
  // In "a<br><br>b" two line feeds wait until b arrives, and each is then written with the prefix,
  // giving "> a\n> \n> b". A br at the end never meets a following character, so it leaves no
  // empty quoted line.
  ExpectTexts({
      {"<blockquote>a</blockquote>", "> a"},
      {"<blockquote> \n a <br> </blockquote>", "> a"},
      {"<blockquote>a<br>b</blockquote>", "> a\n> b"},
      {"<blockquote>a<br><br>b</blockquote>", "> a\n> \n> b"},
      {"<blockquote></blockquote>", ">"},
      {"x<blockquote></blockquote>y", "x\n> \ny"},
      {"<blockquote>a<blockquote>b</blockquote></blockquote>", "> a\n> > b"},
      {"<blockquote><ul><li>a<br>b</li></ul></blockquote>", "> * a\n>   b"},
      {"<ul><li><blockquote>a<br>b</blockquote></li></ul>", "* > a\n  > b"},
      {"<blockquote><p>a</p><p>b</p></blockquote>", "> a\n> \n> b"},
  });
}

// Headings do not trim either, so "<h2> a" has two spaces after the marker, its own and the one
// from the text. Blocks get line breaks only directly inside a joined text, hence "# ab" for a div
// in a heading. A rule brings a line feed on both sides and, as a block, a second one, which makes
// the empty lines around it; at the edges of the text they are trimmed away.
TEST(HtmlToText, HeadingsAndRules) {
  ExpectTexts({
      {"<h1>T</h1>", "# T"},
      {"<h2>T</h2><h3>T</h3><h4>T</h4><h5>T</h5><h6>T</h6>", "## T\n\n### T\n\n#### T\n\n##### T\n\n###### T"},
      {"x<h2> a <b> b </b> </h2>y", "x\n##  a **b** \ny"},
      {"<h1>a\nb</h1>", "# ab"},
      {"x<h1></h1>y", "x\n# \ny"},
      {"<h1>a<div>b</div></h1>", "# ab"},
      {"a<hr>b", "a\n\n---\n\nb"},
      {"<hr>", "---"},
      {"<b>a<hr>b</b>", "**a\n\n---\n\nb**"},
  });
}

// Rows and cells have no rule of their own: each is a joined text that trims itself, with nothing
// put between neighbours, so " a " and " b " become "ab". The table as a whole is a block.
TEST(HtmlToText, Tables) {
  ExpectTexts({
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "abc"},
      {"<table><tr><th> a </th><td> b </td></tr></table>", "ab"},
      {"x<table><tr><td>a</td></tr></table>y", "x\na\ny"},
      {"<table>u<tr><td>v</td></tr></table>", "u\nv"},  // text in a table is set in front of it
      {"<table><tr><td><p>a</p><p>b</p></td></tr></table>", "a\n\nb"},
  });
}

// The result is a length in bytes, with 0 for anything else. The rows stand on both sides of the
// range limits, such as E2 80 8A and E2 80 8B. Bytes beyond the end read as 0, so a sequence cut
// short never matches.
TEST(HtmlToTextRules, WhiteSpaceLength) {
  const struct {
    std::string text;
    std::size_t at;
    std::size_t length;
  } cases[] = {
      {" ", 0, 1},
      {"\t", 0, 1},
      {"\n", 0, 1},
      {"\v", 0, 1},
      {"\f", 0, 1},
      {"\r", 0, 1},
      {"x", 0, 0},
      {std::string(1, '\0'), 0, 0},
      {"\x08", 0, 0},
      {"\x0e", 0, 0},
      {"\xc2\x85", 0, 2},
      {"\xc2\xa0", 0, 2},
      {"\xc2\xa1", 0, 0},
      {"\xe1\x9a\x80", 0, 3},
      {"\xe2\x80\x80", 0, 3},
      {"\xe2\x80\x8a", 0, 3},
      {"\xe2\x80\x8b", 0, 0},  // zero-width space
      {"\xe2\x80\xa8", 0, 3},
      {"\xe2\x80\xa9", 0, 3},
      {"\xe2\x80\xaf", 0, 3},
      {"\xe2\x81\x9f", 0, 3},
      {"\xe3\x80\x80", 0, 3},
      {"\xe3\x80\x81", 0, 0},
      {"a\xc2\xa0", 1, 2},
      {"a\xc2", 1, 0},
      {"\xe2\x80", 0, 0},
      {"\xe3\x80", 0, 0},  // cut short
  };
  for (const auto& c : cases) {
    // Printed through gtest because many rows hold control characters or incomplete UTF-8, which
    // it shows as escapes.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(WhiteSpaceLength(c.text, c.at), c.length);
  }
}

// A missing or empty attribute gives 1, but one that cannot be read gives 0. The digits are summed
// as a negative number, so "-9223372036854775808" fits exactly; the same digits without the sign
// reach the same sum, which has no positive counterpart, and give 0.
TEST(HtmlToTextRules, ListStart) {
  const struct {
    std::optional<std::string_view> start;
    std::int64_t first;
  } cases[] = {
      {std::nullopt, 1},
      {"", 1},
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"0", 0},
      {"+", 0},
      {"-", 0},
      {"x", 0},
      {"3x", 0},
      {" 3", 0},
      {"3 ", 0},
      {"+-3", 0},
      {"1e3", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.start));
    EXPECT_EQ(ListStart(c.start), c.first);
  }
}

// The last number is first + children - 1: 95 with 6 children ends at 100, so the width is 3. With
// -2 and 4 children it is 1, so the width is 1 although "-2" is longer. INT64_MAX - 1 with 12
// children overflows, so counting restarts at 0, ends at 11 and has width 2.
TEST(HtmlToTextRules, OrderedListNumbers) {
  const struct {
    std::int64_t first;
    std::int64_t children;
    std::int64_t numbered;  // the first number used
    // Characters of the number alone, without the ". " behind it.
    std::size_t width;
  } cases[] = {
      {1, 1, 1, 1},
      {1, 9, 1, 1},
      {1, 10, 1, 2},
      {9, 2, 9, 2},
      {99, 1, 99, 2},
      {95, 6, 95, 3},
      // Below 1 at the last number: the first number's width, its sign counted.
      {1, 0, 1, 1},
      {0, 1, 0, 1},
      {-1, 1, -1, 2},
      {-10, 3, -10, 3},
      {-1, 2, -1, 2},
      // Reaching 1: the last number's width.
      {-2, 4, -2, 1},
      {-1, 3, -1, 1},
      // Past 64 bits: counted from 0.
      {INT64_MAX, 1, INT64_MAX, 19},
      {INT64_MAX, 2, 0, 1},
      {INT64_MAX - 1, 12, 0, 2},
      {INT64_MIN, 1, INT64_MIN, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " with " + std::to_string(c.children));
    const matrixclient::ListNumbers numbers = OrderedListNumbers(c.first, c.children);
    EXPECT_EQ(numbers.first, c.numbered);
    EXPECT_EQ(numbers.width, c.width);
  }
}

// Markup from outside may nest arbitrarily deep; the conversion must not grow the stack
// with the depth. It runs here on a small stack of its own.
std::string ConvertOnSmallStack(const std::string& html) {
  // A thread function takes a single pointer, so the input and the result travel together. The
  // struct lives on the caller's stack, which holds because the caller joins the thread before it
  // returns.
  struct Job {
    const std::string* html;
    std::string text;
  } job{&html, ""};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 256 KiB over 10000 levels leaves about 26 bytes a level, too little for a call per level.
  // Parsing and the release of the tree happen inside HtmlToText too, so they are held to the same
  // limit.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    auto* job = static_cast<Job*>(argument);
    job->text = HtmlToText(*job->html);
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  // The text may be read only after this: the join is what makes the thread's write complete and
  // visible here.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.text;
}

TEST(HtmlToText, DeepNesting) {
  constexpr std::size_t kDepth = 10000;
  std::string lists;
  std::string quotes;
  // Level n of the lists is indented by 3 * n, as "1. " is three characters wide. At 1000 levels
  // these indents alone make 1498500 spaces.
  for (std::size_t level = 0; level < 1000; ++level) {
    if (level > 0) lists += '\n';
    lists += std::string(3 * level, ' ') + "1. a";
    if (level > 0) quotes += '\n';
    // The outer quotes supply the first level copies as line prefixes, and the quote that begins
    // on this line adds the last one.
    quotes += Repeat("> ", level + 1) + "a";
  }
  ExpectTexts({
      {Repeat("<div>", kDepth) + "x", "x"},
      {Repeat("<span>", kDepth) + "x", "x"},
      {Repeat("<blockquote>", kDepth) + "x", Repeat("> ", kDepth) + "x"},
      {Repeat("<ul><li>", kDepth) + "x", Repeat("* ", kDepth) + "x"},
      {Repeat("<b>", kDepth) + "x", Repeat("**", kDepth) + "x" + Repeat("**", kDepth)},
      {Repeat("<pre>", kDepth) + "x", Repeat("```\n", kDepth) + "x" + Repeat("\n```", kDepth)},
      // Each level a line, indented once per level: the output grows with the square of the depth.
      {Repeat("<ol><li>a", 1000), lists},
      {Repeat("<blockquote>a", 1000), quotes},
  });
  // Links nested through table cells, each compared with its target.
  const std::string links =
      ConvertOnSmallStack(Repeat("<a href=\"https://matrix.to/#/!r:e\"><table><td>", 2000) + "!r:e");
  // The innermost text equals its room, so the permalink base goes in front of it. The next link
  // out then compares that longer text with "!r:e", finds it different and adds its permalink in
  // parentheses. The failure message is cut to 100 characters because the remaining levels add
  // more of the same.
  EXPECT_TRUE(links.starts_with("https://matrix.to/#/!r:e (https://matrix.to/#/!r:e)")) << links.substr(0, 100);
  for (const std::string_view unit :
       {"<div>", "<blockquote>", "<ul><li>", "<b>", "<a href=x><table><td>", "<ol><li>a"}) {
    SCOPED_TRACE(unit);
    // A stack overflow would end the whole process, so returning at all is the main result. The
    // text must not be empty because a failed parse also returns, with an empty string.
    EXPECT_FALSE(ConvertOnSmallStack(Repeat(unit, kDepth) + "x").empty());
  }
}

}  // namespace
