"""Our HTML parser layer against html5lib, an independent HTML5 tree builder.

Seeded generated markup, in the shapes that field values of an announcement take, is
parsed by both; the trees, written in the indented form of html5lib's tree-construction
test data, must be equal. The departures that remain are known: each has a named
reproducer below and a rewrite that takes its cause out of a case. A generated case that
differs is put down to known departures only when their rewrites, applied in turn, make
both parsers agree on what is left; any other difference fails the test.
"""

import os
import random
import re
import subprocess
import sys
import unittest

import html5lib

TREE_DUMP = os.environ.get("HTML5_TREE_DUMP", "")
ATTRIBUTES = ("class", "href", "id", "start", "title")
SEED = 20261221
CASES = 3000


def parse_html5(text):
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


def parse_ours(texts):
    """Our layer's trees of the texts, from one run of the tree-dump program."""
    request = b"".join(b"%d\n%s" % (len(data), data) for data in (t.encode("utf-8") for t in texts))
    answer = subprocess.run([TREE_DUMP], input=request, stdout=subprocess.PIPE, check=True).stdout
    trees, position = [], 0
    while position < len(answer):
        end = answer.index(b"\n", position)
        length = int(answer[position:end])
        trees.append(answer[end + 1:end + 1 + length].decode("utf-8"))
        position = end + 1 + length
    return trees


FORMATTING = ("b", "i", "em", "strong", "s", "strike", "del", "code", "tt", "u", "font", "big", "small", "nobr")
BLOCKS = ("p", "div", "h1", "h3", "ul", "ol", "li", "pre", "blockquote", "hr", "center", "dd", "dt")
TABLES = ("table", "tr", "td", "th", "tbody", "thead", "caption", "colgroup", "col")
OTHERS = ("a", "span", "br", "sup", "img", "input", "button", "form", "select", "option", "optgroup",
          "svg", "math", "mi", "desc", "foreignObject", "title", "textarea", "style", "script", "noscript",
          "template", "iframe", "xmp", "noembed", "object", "marquee", "label", "html", "body", "head",
          "frameset", "image", "plaintext")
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


RAW_TEXT_START = re.compile(r"<(style|xmp|iframe|noembed|noscript|noframes|script)[\s/>]", re.IGNORECASE)
TAG = re.compile(r"(<[^>]*>)")
PRE_START = re.compile(r"<(pre|listing|textarea)[\s/>]", re.IGNORECASE)
FORMATTING_TAG = re.compile(r"</(a|b|big|code|em|font|i|nobr|s|small|strike|strong|tt|u)\s*>|<(a|nobr)[\s/>]",
                            re.IGNORECASE)


def rewrite_after(pattern, text, rewrite):
    match = pattern.search(text)
    return text if match is None else text[:match.end()] + rewrite(text[match.end():])


def after_raw_text_start(text, rewrite):
    return rewrite_after(RAW_TEXT_START, text, rewrite)


def after_pre_start(text, rewrite):
    return rewrite_after(PRE_START, text, rewrite)


def without_adoption(text):
    """Takes out what runs the adoption agency algorithm: formatting end tags, <a> and <nobr>."""
    return FORMATTING_TAG.sub(lambda match: "" if match.group(1) else "<span" + match.group(0)[-1], text)


class Departure:
    """A known difference: its reproducer with both trees (body only), and a rewrite
    that takes its cause out of a generated case, so that the rest can still be compared."""

    def __init__(self, name, html, html5, ours, neutralise):
        self.name, self.html, self.html5, self.ours, self.neutralise = name, html, html5, ours, neutralise


# Trees below <body>, one node an item, as in the tree dump with the indent of <body>'s children cut.
DEPARTURES = (
    Departure("white-space character reference in table text is foster-parented",
              "x<table><tr><td>a</td>&#32;</tr></table>",
              ['"x"', "<table>", "  <tbody>", "    <tr>", "      <td>", '        "a"', '      " "'],
              ['"x "', "<table>", "  <tbody>", "    <tr>", "      <td>", '        "a"'],
              lambda text: re.sub(r"&#(x0*(9|a|c|d|20)|0*(9|10|12|13|32))\b;?", "_", text, flags=re.IGNORECASE)),
    Departure("raw text that runs to the end of the document has its character references decoded",
              "<b><xmp>&amp;</b><br>",
              ["<b>", "  <xmp>", '    "&amp;</b><br>"'],
              ["<b>", "  <xmp>", '    "&</b><br>"'],
              lambda text: after_raw_text_start(text, lambda rest: rest.replace("&", "+"))),
    Departure("an HTML element <foreignObject> keeps its upper-case letter",
              "<b><foreignObject>x</b>",
              ["<b>", "  <foreignobject>", '    "x"'],
              ["<b>", "  <foreignObject>", '    "x"'],
              lambda text: re.sub("foreignObject", "span", text, flags=re.IGNORECASE)),
    Departure("<image> in table text is dropped, not foster-parented as <img>",
              "<b><table><image></b><br>",
              ["<b>", "  <img>", "  <br>", "  <table>"],
              ["<b>", "  <br>", "  <table>"],
              lambda text: re.sub("<image>", "<img>", text, flags=re.IGNORECASE)),
    Departure("a named reference without ';' loses the one letter after it before a tag",
              "x&lti<br>",
              ['"x<i"', "<br>"],
              ['"x<"', "<br>"],
              lambda text: re.sub(r"&(lt|gt|amp|nbsp)(?!;)", r"&\1;", text)),
    Departure("html5lib, not HTML5: in a template, an end tag such as </b> is not ignored",
              "<b><template></b><br>",
              ["<b>", "  <template>", "<br>"],
              ["<b>", "  <template>", "    <br>"],
              lambda text: re.sub("<template>", "", text, flags=re.IGNORECASE)),
    Departure("html5lib, not HTML5: the LF after a <pre>, <listing> or <textarea> start tag is dropped also after "
              "another token",
              "<b><pre></i>\nx</pre>",
              ["<b>", "  <pre>", '    "x"'],
              ["<b>", "  <pre>", '    "\nx"'],
              lambda text: after_pre_start(text, lambda rest: re.sub("[\r\n]", " ", rest))),
    Departure("html5lib, not HTML5: a <textarea> put in front of a table gets the open formatting elements "
              "inside it",
              "<table><b><tr><textarea>x</textarea></table>",
              ["<b>", "<textarea>", "  <b>", '    "x"', "<table>", "  <tbody>", "    <tr>"],
              ["<b>", "<textarea>", '  "x"', "<table>", "  <tbody>", "    <tr>"],
              lambda text: re.sub("<textarea", "<span", text, flags=re.IGNORECASE)),
    Departure("html5lib, not HTML5: a start tag that closes an element of its own kind in front of a table "
              "puts the new element into the table",
              "<table><li><li>x</table>",
              ["<li>", "<table>", "  <li>", '    "x"'],
              ["<li>", "<li>", '  "x"', "<table>"],
              lambda text: re.sub("<(li|dd|dt|button)>", "<span>", text, flags=re.IGNORECASE)),
    Departure("html5lib, not HTML5: white space in an element in front of a table goes in without the "
              "formatting elements that the table closed",
              "<table><b><tr><p> <br></table>",
              ["<b>", "<p>", '  " "', "  <b>", "    <br>", "<table>", "  <tbody>", "    <tr>"],
              ["<b>", "<p>", "  <b>", '    " "', "    <br>", "<table>", "  <tbody>", "    <tr>"],
              lambda text: "".join(part if part.startswith("<") else re.sub("[ \t\n\r\f]", "_", part)
                                   for part in TAG.split(text))),
    Departure("html5lib, not HTML5: a DOCTYPE in a table does not end the white space before it",
              "<table>\n<!DOCTYPE html>x</table>",
              ['"\nx"', "<table>"],
              ['"x"', "<table>", '  "\n"'],
              lambda text: re.sub("<!DOCTYPE[^>]*>", "", text, flags=re.IGNORECASE)),
    Departure("</b> inside an SVG <title> leaves the <b> open",
              "<b><svg><title></b><br>",
              ["<b>", "  <svg>", "    <title>", "<b>", "  <br>"],
              ["<b>", "  <svg>", "    <title>", "      <br>"],
              lambda text: re.sub("<title>", "<g>", text, flags=re.IGNORECASE)),
    Departure("html5lib, not HTML5: the adoption agency algorithm keeps a formatting element that its inner "
              "loop meets after more than three steps on the list",
              "<b><b><u><m><n><t><h3></b></b><br>",
              ["<b>", "  <b>", "    <u>", "      <m>", "        <n>", "          <t>",
               "<u>", "  <h3>", "    <b>", "      <b>", "    <br>"],
              ["<b>", "  <b>", "    <u>", "      <m>", "        <n>", "          <t>",
               "<h3>", "  <b>", "    <b>", "  <br>"],
              without_adoption),
    Departure("an <a> start tag after eight rounds of the adoption agency algorithm closes the last clone "
              "of the open <a> too",
              "<a><ul><li><ul><li><ul><li><ul><li><a>x</a>y",
              ["<a>", "<ul>", "  <a>", "  <li>", "    <a>", "    <ul>", "      <a>", "      <li>", "        <a>",
               "        <ul>", "          <a>", "          <li>", "            <a>", "            <ul>",
               "              <a>", "              <li>", "                <a>", "                  <a>",
               '                    "x"', '                  "y"'],
              ["<a>", "<ul>", "  <a>", "  <li>", "    <a>", "    <ul>", "      <a>", "      <li>", "        <a>",
               "        <ul>", "          <a>", "          <li>", "            <a>", "            <ul>",
               "              <a>", "              <li>", "                <a>", "                <a>",
               '                  "x"', '                "y"'],
              without_adoption),
)

# Departures of the library that this layer mends: both parse these alike.
MENDED = (
    "a</>b",
    "<b>h</b><br>Raum: <b><b><b><b>x</b></b></b><span>y</b><br>Hinweis: <b>z</b><br>",
)


def body(tree):
    """The nodes below <body>, without the indent of <body>'s children."""
    nodes = tree.rstrip("\n").split("\n| ")  # text nodes may hold line feeds
    start = nodes.index("  <body>") + 1
    return [node[4:] for node in nodes[start:]]


def explain(cases):
    """For the cases that depart: the names of the departures whose rewrites, applied in
    turn, made both parse alike; and the cases that no rewrite brought to agree."""
    pending = {number: (text, []) for number, text in enumerate(cases)}
    explained = {}
    for departure in DEPARTURES:
        rewritten = {}
        for number, (text, names) in pending.items():
            candidate = departure.neutralise(text)
            if candidate != text:
                rewritten[number] = candidate
        for (number, candidate), ours in zip(rewritten.items(), parse_ours(list(rewritten.values()))):
            names = pending[number][1] + [departure.name]
            if ours == parse_html5(candidate):
                explained[number] = names
                del pending[number]
            else:
                pending[number] = (candidate, names)
    return explained, [cases[number] for number in pending]


class Html5Trees(unittest.TestCase):
    def test_known_departures_still_depart(self):
        """Each reproducer shows its departure; mended ones leave this list."""
        trees = parse_ours([departure.html for departure in DEPARTURES])
        for departure, ours in zip(DEPARTURES, trees):
            with self.subTest(departure.name):
                self.assertEqual(body(parse_html5(departure.html)), departure.html5)
                self.assertEqual(body(ours), departure.ours)

    def test_mended_departures(self):
        for html, ours in zip(MENDED, parse_ours(MENDED)):
            with self.subTest(html):
                self.assertEqual(ours, parse_html5(html))

    def test_generated_markup(self):
        cases = list(generated_cases())
        departing = [text for text, ours in zip(cases, parse_ours(cases)) if ours != parse_html5(text)]
        explained, unexplained = explain(departing)
        counts = {}
        for names in explained.values():
            for name in names:
                counts[name] = counts.get(name, 0) + 1
        print(f"{len(cases)} cases, {len(departing)} depart, all by known departures: {not unexplained}", file=sys.stderr)
        for name, count in sorted(counts.items()):
            print(f"{count:5d} with: {name}", file=sys.stderr)
        self.assertEqual(unexplained[:3], [], f"{len(unexplained)} of {len(cases)} cases depart from HTML5 in a new way")


if __name__ == "__main__":
    unittest.main()
