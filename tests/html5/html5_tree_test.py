"""Our HTML parser layer against html5lib, an independent HTML5 tree builder.

Seeded generated markup, in the shapes that field values of an announcement take, is
parsed by both; the trees, written in the indented form of html5lib's tree-construction
test data, must be equal. The departures that remain are known: each has a named
reproducer below, and a generated case that differs is put down to one of them only
when a rewrite that html5lib parses to the same tree removes the difference.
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
         "&lt;/&gt;", "&lt", "\u00e4", "*", "a b")
MARKUP = ("</>", "</ >", "</", "<", "< ", "<!--c-->", "<!--</>-->", "<![CDATA[</>]]>", "<!x>", "<?p>", "<!DOCTYPE html>",
          '<span title="</>">', '<a href="h">', '<a href="</>">', '<ol start="2">', '<i class=c>', '<b id=z>')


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
            # One long value as the announcement wraps it: a value never ends the text.
            yield "<b>" + "".join(markup_piece(rng) for _ in range(rng.randint(1, 24))) + "</b><br>"


RAW_TEXT_START = re.compile(r"<(style|xmp|iframe|noembed|noscript|noframes|script)[\s/>]", re.IGNORECASE)


def after_raw_text_start(text, rewrite):
    match = RAW_TEXT_START.search(text)
    return text if match is None else text[:match.end()] + rewrite(text[match.end():])


class Departure:
    """A known difference: its reproducer with both trees (body only), and a rewrite
    that takes its cause out of a generated case, so that the rest can still be compared."""

    def __init__(self, name, html, html5, ours, neutralise):
        self.name, self.html, self.html5, self.ours, self.neutralise = name, html, html5, ours, neutralise


# Trees below <body>, one node a line, as in the tree dump with its indent cut to two spaces a level.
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
    Departure("</b> inside an SVG <title> leaves the <b> open",
              "<b><svg><title></b><br>",
              ["<b>", "  <svg>", "    <title>", "<b>", "  <br>"],
              ["<b>", "  <svg>", "    <title>", "      <br>"],
              lambda text: re.sub("<title>", "<desc>", text, flags=re.IGNORECASE)),
)


def body(tree):
    """The nodes below <body>, with their indent cut to two spaces a level."""
    lines = tree.splitlines()
    start = lines.index("|   <body>") + 1
    return [line[6:] for line in lines[start:]]


def explain(text):
    """The departures whose rewrites, applied in turn, make a case that both parse alike,
    or None when none do."""
    names, rewritten = [], text
    for departure in DEPARTURES:
        candidate = departure.neutralise(rewritten)
        if candidate != rewritten:
            names.append(departure.name)
            rewritten = candidate
    if names and parse_ours([rewritten])[0] == parse_html5(rewritten):
        return names
    return None


class Html5Trees(unittest.TestCase):
    def test_known_departures_still_depart(self):
        """Each reproducer shows its departure; mended ones leave this list."""
        trees = parse_ours([departure.html for departure in DEPARTURES])
        for departure, ours in zip(DEPARTURES, trees):
            with self.subTest(departure.name):
                self.assertEqual(body(parse_html5(departure.html)), departure.html5)
                self.assertEqual(body(ours), departure.ours)

    def test_generated_markup(self):
        cases = list(generated_cases())
        trees = parse_ours(cases)
        explained, unexplained = {}, []
        for text, ours in zip(cases, trees):
            if ours == parse_html5(text):
                continue
            names = explain(text)
            if names is None:
                unexplained.append(text)
            for name in names or ():
                explained[name] = explained.get(name, 0) + 1
        for name, count in sorted(explained.items()):
            print(f"{count:5d} cases with: {name}", file=sys.stderr)
        self.assertEqual(unexplained[:5], [], f"{len(unexplained)} of {len(cases)} cases depart from HTML5 in a new way")


if __name__ == "__main__":
    unittest.main()
