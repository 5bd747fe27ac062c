#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/html/html.hpp"

namespace {

using platform::html::Document;
using platform::html::Node;
using platform::html::NodeKind;

// The children of a node as "name" for elements, "#text:data", "#comment:data".
std::vector<std::string> Children(Node node) {
  std::vector<std::string> children;
  for (Node child = node.FirstChild(); child; child = child.NextSibling()) {
    switch (child.Kind()) {
      case NodeKind::Element: children.emplace_back(child.Name()); break;
      case NodeKind::Text: children.push_back("#text:" + std::string(child.Text())); break;
      case NodeKind::Comment: children.push_back("#comment:" + std::string(child.Text())); break;
      default: children.emplace_back("#other"); break;
    }
  }
  return children;
}

// The first child element of a node with that name.
Node Child(Node node, std::string_view name) {
  for (Node child = node.FirstChild(); child; child = child.NextSibling()) {
    if (child.Kind() == NodeKind::Element && child.Name() == name) return child;
  }
  return Node();
}

using Strings = std::vector<std::string>;
using namespace std::string_literals;

TEST(HtmlParser, NoscriptHoldsRawTextAsWithScripting) {
  const auto document = Document::Parse("<noscript><b>y</b></noscript>");
  ASSERT_TRUE(document);
  const Node html = Child(document->Root(), "html");
  EXPECT_EQ(Children(Child(html, "head")), Strings({"noscript"}));
  EXPECT_EQ(Children(Child(Child(html, "head"), "noscript")), Strings({"#text:<b>y</b>"}));
  EXPECT_EQ(Children(Child(html, "body")), Strings({}));
}

std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(HtmlParser, StartsNoThreads) {
  const std::size_t before = ThreadCount();
  const auto document = Document::Parse("<p>a<p>b");
  ASSERT_TRUE(document);
  EXPECT_EQ(ThreadCount(), before);
}

TEST(HtmlParser, DocumentTree) {
  const auto document = Document::Parse("<!DOCTYPE html><!--c--><P Title=\"a&amp;b\" title=x>1 &lt; 2\r\n3<BR></P>");
  ASSERT_TRUE(document);
  const Node root = document->Root();
  EXPECT_EQ(root.Kind(), NodeKind::Document);
  EXPECT_EQ(Children(root), Strings({"#other", "#comment:c", "html"}));
  EXPECT_EQ(Children(Child(root, "html")), Strings({"head", "body"}));
  const Node p = Child(Child(Child(root, "html"), "body"), "p");
  ASSERT_TRUE(p);
  EXPECT_EQ(Children(p), Strings({"#text:1 < 2\n3", "br"}));
  EXPECT_EQ(p.Attribute("title"), "a&b");
  EXPECT_EQ(p.Attribute("href"), std::nullopt);
}

TEST(HtmlParser, RepairsMarkupAsBrowsersDo) {
  const struct {
    std::string html;
    Strings body;
  } cases[] = {
      {"a<table>b<tr>c</table>", {"#text:abc", "table"}},  // foster-parented text, merged
      {"<b>x<p>y</b>z", {"b", "p"}},
      {"<form><form>x", {"form"}},
      {"x</p>", {"#text:x", "p"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const auto document = Document::Parse(c.html);
    ASSERT_TRUE(document);
    EXPECT_EQ(Children(Child(Child(document->Root(), "html"), "body")), c.body);
  }
}

// A subtree in one line: "name(children)" for elements, "'data'" for text, "<!--data-->".
std::string Tree(Node node) {
  std::string tree;
  for (Node child = node.FirstChild(); child; child = child.NextSibling()) {
    if (!tree.empty()) tree += ' ';
    switch (child.Kind()) {
      case NodeKind::Element: tree += std::string(child.Name()) + "(" + Tree(child) + ")"; break;
      case NodeKind::Text: tree += "'" + std::string(child.Text()) + "'"; break;
      case NodeKind::Comment: tree += "<!--" + std::string(child.Text()) + "-->"; break;
      default: tree += "#other"; break;
    }
  }
  return tree;
}

// Places where the library departs from HTML5 and this layer puts it right.
TEST(HtmlParser, FollowsHtml5WhereTheLibraryDoesNot) {
  const struct {
    std::string html;
    std::string body;
  } cases[] = {
      // An end tag without a name is dropped in text, and only there.
      {"<b>a</>b</b>c", "b('ab') 'c'"},
      {"</>a</></>", "'a'"},
      {"<svg>a</>b</svg>", "svg('ab')"},
      {"<p title=\"</>\"><!--</>-->&lt;/>", "p(<!--</>--> '</>')"},
      {"<title></></title><textarea></></textarea><xmp></></xmp><script></></script>",
       "textarea('</>') xmp('</>') script('</>')"},
      {"<svg><![CDATA[</>]]></svg>", "svg('</>')"},
      // A fourth identical formatting element takes the first off the list of active
      // formatting elements; its end tag then still closes it.
      {"<b>h</b><b><b><b><b>x</b></b></b><span>y</b><br>z", "b('h') b(b(b(b('x'))) span('y')) br() 'z'"},
      {"<table><td><b><b><b><b>x</b></b></b><span>y</b>z", "table(tbody(tr(td(b(b(b(b('x'))) span('y')) 'z'))))"},
      {"<table><caption><b><b><b><b>x</b></b></b><i>y</b>z", "table(caption(b(b(b(b('x'))) i('y')) i('z')))"},
      // An end tag whose element is neither on that list nor open in scope stays ignored.
      {"<b><table><td></b>x</table>y", "b(table(tbody(tr(td('x')))) 'y')"},
      // The LF at the end of a text after a CR and a reference stays; a referenced CR too.
      {"x\r&amp;\n<br>", "'x\n&\n' br()"},
      {"<pre>\r\n\r\na\r&lt;\r</pre>&#13;", "pre('\na\n<\n') '\r'"},
      // Raw text stays raw after an end tag that is not its element's, to the end of the text too.
      {"<xmp>&amp;</i>&amp;</xmp>", "xmp('&amp;</i>&amp;')"},
      {"<b>x</b><noscript>&lt;</i>&lt;</noscript>", "b('x') noscript('&lt;</i>&lt;')"},
      {"<iframe>&amp;</x>&amp;", "iframe('&amp;</x>&amp;')"},
      // Table text is judged by its decoded characters: referenced white space stays in the row.
      {"x<table><tr><td>a</td>&#32;&#x9;</tr></table>", "'x' table(tbody(tr(td('a') ' \t')))"},
      {"x<table><tr><td>a</td>&#32;y</tr></table>", "'x y' table(tbody(tr(td('a'))))"},
      // <image> is <img>, in a table too.
      {"<b><table><image></b><br>", "b(img() br() table())"},
      // A named reference without ";" is the longest name that the table has; the letters after it stay.
      {"x&notin<br>&notin;&ampx&lt", "'x\u00ACin' br() '\u2209&x<'"},
      // NULs: dropped in body text, each one U+FFFD in raw text, dropped from column groups.
      {"<b>\0\0x\0\0y\0</b>"s, "b('xy')"},
      {"<xmp>\0\0</xmp>"s, "xmp('\uFFFD\uFFFD')"},
      {"<table><colgroup>\0</table>"s, "table(colgroup())"},
      {"<svg>\0\0</svg>"s, "svg('\uFFFD\uFFFD')"},
      {"<b><I\0\0X>a</i\0\0x>b</b>"s, "b(i\uFFFD\uFFFDx('a') 'b')"},
      // Outside SVG, an element that SVG writes in mixed case has a lower-case name.
      {"<b><foreignObject>x</b><svg><clipPath>", "b(foreignobject('x')) svg(clipPath())"},
      // <menuitem> has no rules of its own: <menuitem>, <menu> and <hr> leave it open.
      {"<menuitem>a<hr>b<menuitem>c<menu>d", "menuitem('a' hr() 'b' menuitem('c' menu('d')))"},
      // An <a> start tag takes off the open <a>, not the copy that eight rounds of adoption leave.
      {"<a><ul><li><ul><li><ul><li><ul><li><a>x</a>y",
       "a() ul(a() li(a() ul(a() li(a() ul(a() li(a() ul(a() li(a(a('x') 'y')))))))))"},
      {"<table><a>1<a>2</table>", "a('1') a('2') table()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const auto document = Document::Parse(c.html);
    ASSERT_TRUE(document);
    EXPECT_EQ(Tree(Child(Child(document->Root(), "html"), "body")), c.body);
  }
}

// Attribute values decoded as HTML5 does; the attribute that counts is the one in no namespace.
TEST(HtmlParser, AttributeValues) {
  const struct {
    std::string html;
    std::optional<std::string> href;
    std::optional<std::string> title;
  } cases[] = {
      // A legacy reference without ";" followed by a letter, a digit or "=" stays as written.
      {"<a href=\"x&notin\" title=\"&not\">", "x&notin", "\u00AC"},
      {"<a href=\"?a=1&amp=2&not3\" title=&amp;x>", "?a=1&amp=2&not3", "&x"},
      {"<a href=\"&notin;&lt&#60;&#x110000;\">", "\u2209<<\uFFFD", std::nullopt},
      {"<a title=\"\0\0\">"s, std::nullopt, "\uFFFD\uFFFD"},
      {"<svg><a xlink:href=\"x\" href=\"y\">", "y", std::nullopt},
      {"<svg><a xlink:href=\"x\">", std::nullopt, std::nullopt},
      {"<a xlink:href=\"x\" href=\"y\">", "y", std::nullopt},  // outside SVG, a name with a colon
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const auto document = Document::Parse(c.html);
    ASSERT_TRUE(document);
    Node a = Child(Child(Child(document->Root(), "html"), "body"), "a");
    if (!a) a = Child(Child(Child(Child(document->Root(), "html"), "body"), "svg"), "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Attribute("href"), c.href);
    EXPECT_EQ(a.Attribute("title"), c.title);
  }
}

// The library reads past the end of a full element stack when it removes an element
// from it; 4093 blocks inside <b> fill the first stack exactly (caught by ASan).
TEST(HtmlParser, FullElementStacks) {
  for (const std::size_t depth : {4093u, 8189u}) {
    std::string html = "<b>";
    for (std::size_t i = 0; i < depth; ++i) html += "<blockquote>";
    html += "</b>x";
    SCOPED_TRACE(depth);
    const auto document = Document::Parse(html);
    ASSERT_TRUE(document);
    EXPECT_EQ(Children(Child(Child(document->Root(), "html"), "body")), Strings({"b", "blockquote"}));
  }
}

}  // namespace
