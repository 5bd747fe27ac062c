"""Our HTML parser layer against two independent HTML5 tree builders, html5lib and parse5.

Each oracle departs from HTML5 in places of its own, so a tree counts as HTML5's only where
both give it; where they disagree, the case is counted and left aside. Two sets of documents
are parsed: html5lib's own tree-construction tests (the copy that Debian ships), and seeded
generated markup in the shapes that field values of an announcement take. The trees, written
in the indented form of the tree-construction test data, must be equal. Where the oracles
disagree in a known way, a reproducer below pins both trees and the one our layer gives.
"""

import glob
import os
import random
import subprocess
import sys
import unittest

import html5lib

TREE_DUMP = os.environ.get("HTML5_TREE_DUMP", "")
NODE = os.environ.get("HTML5_NODE", "node")
PARSE5_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parse5-tree.js")
TREE_TESTS = os.environ.get("HTML5_TREE_TESTS", "")
ATTRIBUTES = ("class", "href", "id", "start", "title")
SEED = 20261221
CASES = 3000


def parse_html5lib(text):
    """html5lib's tree of a whole document, scripting on, in the tree-dump's form."""
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"))
    # html5lib turns CR into LF only after it has dropped the LF that may follow a <pre> or
    # <textarea> start tag; HTML5 does so before tokenizing.
    document = parser.parse(text.replace("\r\n", "\n").replace("\r", "\n"), scripting=True)
    # The DOM tree builder leaves a text node per character token where HTML5 appends
    # to the text node before it.
    document.normalize()
    lines = ["#document"]
    stack = [(child, 0) for child in reversed(document.childNodes)]
    while stack:
        node, depth = stack.pop()
        indent = "| " + "  " * depth
        if node.nodeType == node.ELEMENT_NODE:
            lines.append(f"{indent}<{node.tagName}>")
            for attribute in ATTRIBUTES:
                if node.hasAttribute(attribute):
                    lines.append(f'{indent}  {attribute}="{node.getAttribute(attribute)}"')
        elif node.nodeType == node.TEXT_NODE:
            lines.append(f'{indent}"{node.data}"')
        elif node.nodeType == node.COMMENT_NODE:
            lines.append(f"{indent}<!-- {node.data} -->")
        else:
            lines.append(f"{indent}<!DOCTYPE>")
        stack.extend((child, depth + 1) for child in reversed(node.childNodes))
    return "\n".join(lines) + "\n"


def run_tree_program(command, texts):
    """The trees that a program writes for the texts: each text and each tree as its length
    in bytes, a line feed and the bytes."""
    request = b"".join(b"%d\n%s" % (len(data), data) for data in (t.encode("utf-8") for t in texts))
    answer = subprocess.run(command, input=request, stdout=subprocess.PIPE, check=True).stdout
    trees, position = [], 0
    while position < len(answer):
        end = answer.index(b"\n", position)
        length = int(answer[position:end])
        trees.append(answer[end + 1:end + 1 + length].decode("utf-8"))
        position = end + 1 + length
    return trees


def parse_ours(texts):
    """Our layer's trees of the texts, from one run of the tree-dump program."""
    return run_tree_program([TREE_DUMP], texts)


def parse_parse5(texts):
    return run_tree_program([NODE, PARSE5_TREE], texts)


def html5_trees(texts):
    """HTML5's tree of each text: the one both oracles give, or None where they disagree."""
    return [ours if ours == theirs else None
            for ours, theirs in zip((parse_html5lib(text) for text in texts), parse_parse5(texts))]


FORMATTING = ("b", "i", "em", "strong", "s", "strike", "del", "code", "tt", "u", "font", "big", "small", "nobr")
BLOCKS = ("p", "div", "h1", "h3", "ul", "ol", "li", "pre", "blockquote", "hr", "center", "dd", "dt")
TABLES = ("table", "tr", "td", "th", "tbody", "thead", "caption", "colgroup", "col")
OTHERS = ("a", "span", "br", "sup", "img", "input", "button", "form", "select", "option", "optgroup",
          "svg", "math", "mi", "desc", "foreignObject", "title", "textarea", "style", "script", "noscript",
          "template", "iframe", "xmp", "noembed", "object", "marquee", "label", "html", "body", "head",
          "frameset", "image", "plaintext", "menuitem", "menu")
TEXTS = ("x", "y", " ", "\n", "\r\n", "\r", "\t", "&amp;", "&#32;", "&#x20;", "&#9;", "&#10;", "&#13;", "&nbsp;",
         "&lt;/&gt;", "&lt", "\u00e4", "*", "a b", "\0", "\0\0", "&not", "&notin", "&notit;", "&ampx", "&#0;")
MARKUP = ("</>", "</ >", "</", "<", "< ", "<!--c-->", "<!--</>-->", "<![CDATA[</>]]>", "<!x>", "<?p>", "<!DOCTYPE html>",
          '<span title="</>">', '<span title="&notin">', '<span title="&amp=&notx&not">', '<i title="\0\0">',
          '<svg><a xlink:href="h" href="i">', '<a xlink:href="h">', '<a href="h">', '<a href="</>">', '<ol start="2">', '<i class=c>', '<b id=z>')


def markup_piece(rng):
    kind = rng.random()
    if kind < 0.35:
        return rng.choice(TEXTS)
    if kind < 0.45:
        return rng.choice(MARKUP)
    name = rng.choice(rng.choice((FORMATTING, FORMATTING, BLOCKS, TABLES, OTHERS)))
    return f"</{name}>" if rng.random() < 0.4 else f"<{name}>"


def field_value(rng):
    if rng.random() < 0.6:
        return rng.choice(("1", "5a", "Herr M\u00fcller", "", " ", "Mathe"))
    return "".join(markup_piece(rng) for _ in range(rng.randint(1, 8)))


def announcement(rng):
    """The announcement's own markup around generated field values."""
    text = ""
    for day, heading in ((0, "Vertretung - Heute"), (1, "Vertretung - N\u00e4chster Tag")):
        records = rng.randint(0 if day else 1, 2)
        if not records:
            continue
        text += ("<br>" if day else "") + f"<b>{heading}</b>"
        for _ in range(records):
            for label in ("Stunde", "Klasse", "Vertreter", "Lehrer", "Fach", "Raum", "Hinweis"):
                text += f"<br>{label}: <b>{field_value(rng)}</b>"
            text += "<br>"
    return text


def generated_cases():
    rng = random.Random(SEED)
    for number in range(CASES):
        if number % 2:
            yield announcement(rng)
        else:
            # One long value where the announcement puts it: after the heading's text, never at the end.
            value = "".join(markup_piece(rng) for _ in range(rng.randint(1, 24)))
            yield f"<b>Vertretung - Heute</b><br>Hinweis: <b>{value}</b><br>"


class Disagreement:
    """Where the oracles disagree, with both trees (body only) and the oracle that follows
    HTML5 there, whose tree our layer gives."""

    def __init__(self, name, html, html5lib, parse5, right="parse5"):
        self.name, self.html, self.html5lib, self.parse5, self.right = name, html, html5lib, parse5, right


DISAGREEMENTS = (
    Disagreement("html5lib, not HTML5: in a template, an end tag such as </b> is not ignored",
                 "<b><template></b><br>",
                 ["<b>", "  <template>", "<br>"],
                 ["<b>", "  <template>", "    <br>"]),
    Disagreement("html5lib, not HTML5: the LF after a <pre>, <listing> or <textarea> start tag is dropped also "
                 "after another token",
                 "<b><pre></i>\nx</pre>",
                 ["<b>", "  <pre>", '    "x"'],
                 ["<b>", "  <pre>", '    "\nx"']),
    Disagreement("html5lib, not HTML5: a <textarea> put in front of a table gets the open formatting elements "
                 "inside it",
                 "<table><b><tr><textarea>x</textarea></table>",
                 ["<b>", "<textarea>", "  <b>", '    "x"', "<table>", "  <tbody>", "    <tr>"],
                 ["<b>", "<textarea>", '  "x"', "<table>", "  <tbody>", "    <tr>"]),
    Disagreement("html5lib, not HTML5: a start tag that closes an element of its own kind in front of a table "
                 "puts the new element into the table",
                 "<table><li><li>x</table>",
                 ["<li>", "<table>", "  <li>", '    "x"'],
                 ["<li>", "<li>", '  "x"', "<table>"]),
    Disagreement("html5lib, not HTML5: white space in an element in front of a table goes in without the "
                 "formatting elements that the table closed",
                 "<table><b><tr><p> <br></table>",
                 ["<b>", "<p>", '  " "', "  <b>", "    <br>", "<table>", "  <tbody>", "    <tr>"],
                 ["<b>", "<p>", "  <b>", '    " "', "    <br>", "<table>", "  <tbody>", "    <tr>"]),
    Disagreement("html5lib, not HTML5: a DOCTYPE in a table does not end the white space before it",
                 "<table>\n<!DOCTYPE html>x</table>",
                 ['"\nx"', "<table>"],
                 ['"x"', "<table>", '  "\n"']),
    Disagreement("html5lib, not HTML5: </b> inside an SVG <title> closes the <b>",
                 "<b><svg><title></b><br>",
                 ["<b>", "  <svg>", "    <title>", "<b>", "  <br>"],
                 ["<b>", "  <svg>", "    <title>", "      <br>"]),
    Disagreement("html5lib, not HTML5: the adoption agency algorithm keeps a formatting element that its inner "
                 "loop meets after more than three steps on the list",
                 "<b><b><u><m><n><t><h3></b></b><br>",
                 ["<b>", "  <b>", "    <u>", "      <m>", "        <n>", "          <t>",
                  "<u>", "  <h3>", "    <b>", "      <b>", "    <br>"],
                 ["<b>", "  <b>", "    <u>", "      <m>", "        <n>", "          <t>",
                  "<h3>", "  <b>", "    <b>", "  <br>"]),
    Disagreement("parse5, not HTML5: in SVG, two NULs in a row give one U+FFFD",
                 "<svg>\0\0</svg>",
                 ["<svg>", '  "\ufffd\ufffd"'],
                 ["<svg>", '  "\ufffd"'],
                 right="html5lib"),
)

# Departures of the library that this layer mends: ours parses these as both oracles do.
MENDED = (
    "a</>b",
    "<b>h</b><br>Raum: <b><b><b><b>x</b></b></b><span>y</b><br>Hinweis: <b>z</b><br>",
    "<b><xmp>&amp;</i>&amp;</xmp></b><noscript>&lt;</b>&lt;</noscript><iframe>&amp;</x>&amp;",
    "x<table><tr><td>a</td>&#32;&#x9;</tr></table>",
    "<b><table><image></b><br>",
    'x&notin<br>&not&notit;&ampx<a href="x&notin" title="&not&amp=&notin;&not">y</a>',
    '<b>\0\0x\0\0y</b><xmp>\0\0</xmp><i title="\0\0"></i><table><colgroup>\0</table><I\0\0X>a</i\0\0x>',
    '<svg><a xlink:href="x" href="y">z</a></svg>',
    "<b><foreignObject>x</b><math><clipPath></math><svg><clipPath>",
    "<menuitem>a<hr>b<menuitem>c<menu>d",
    "<a><ul><li><ul><li><ul><li><ul><li><a>x</a>y",
    "<table><a>1<a>2</table>",
)


def body(tree):
    """The nodes below <body>, without the indent of <body>'s children."""
    nodes = tree.rstrip("\n").split("\n| ")  # text nodes may hold line feeds
    start = nodes.index("  <body>") + 1
    return [node[4:] for node in nodes[start:]]


def tree_tests():
    """The documents of html5lib's tree-construction tests, parsed with scripting on."""
    documents = []
    for path in sorted(glob.glob(os.path.join(TREE_TESTS, "*.dat"))):
        with open(path, encoding="utf-8") as data:
            tests = ("\n" + data.read()).split("\n#data\n")[1:]
        for test in tests:
            document, _, sections = test.partition("\n#errors\n")
            if "\n#document-fragment\n" not in sections and "\n#script-off" not in sections:
                documents.append(document)
    return documents


class Html5Trees(unittest.TestCase):
    def test_oracles_disagree(self):
        """Each reproducer still divides the oracles; our layer follows the one that is right there."""
        htmls = [disagreement.html for disagreement in DISAGREEMENTS]
        for disagreement, ours, parse5 in zip(DISAGREEMENTS, parse_ours(htmls), parse_parse5(htmls)):
            with self.subTest(disagreement.name):
                html5lib = parse_html5lib(disagreement.html)
                self.assertEqual(body(html5lib), disagreement.html5lib)
                self.assertEqual(body(parse5), disagreement.parse5)
                self.assertEqual(ours, parse5 if disagreement.right == "parse5" else html5lib)

    def test_mended_departures(self):
        for html, ours, html5 in zip(MENDED, parse_ours(MENDED), html5_trees(MENDED)):
            with self.subTest(html):
                self.assertIsNotNone(html5, "the oracles disagree")
                self.assertEqual(ours, html5)

    def test_tree_construction_tests(self):
        documents = tree_tests()
        self.assertGreater(len(documents), 1000, f"no tree-construction tests in {TREE_TESTS!r}")
        html5 = html5_trees(documents)
        departing = [document for document, ours, tree in zip(documents, parse_ours(documents), html5)
                     if tree is not None and ours != tree]
        print(f"{len(documents)} tree-construction tests, the oracles disagree on {html5.count(None)}, "
              f"{len(departing)} depart", file=sys.stderr)
        self.assertEqual(departing[:3], [], f"{len(departing)} of {len(documents)} depart from HTML5")

    def test_generated_markup(self):
        cases = list(generated_cases())
        html5 = html5_trees(cases)
        departing = [text for text, ours, tree in zip(cases, parse_ours(cases), html5) if tree is not None and ours != tree]
        print(f"{len(cases)} cases, the oracles disagree on {html5.count(None)}, {len(departing)} depart",
              file=sys.stderr)
        self.assertEqual(departing[:3], [], f"{len(departing)} of {len(cases)} cases depart from HTML5")


if __name__ == "__main__":
    unittest.main()
