// Reads documents from standard input as tree-dump does (each its length in bytes, a line
// feed and the bytes), parses each with parse5 (scripting on) and writes its tree the same
// way, in the form that html5_tree_test.py gives html5lib's trees.
"use strict";

const parse5 = require("parse5");

const ATTRIBUTES = ["class", "href", "id", "start", "title"];

function dump(document) {
  const lines = ["#document"];
  const stack = [...document.childNodes].reverse().map((node) => [node, 0]);
  while (stack.length > 0) {
    const [node, depth] = stack.pop();
    const indent = "| " + "  ".repeat(depth);
    let children = node.childNodes || [];
    if (node.nodeName === "#text") {
      lines.push(`${indent}"${node.value}"`);
    } else if (node.nodeName === "#comment") {
      lines.push(`${indent}<!-- ${node.data} -->`);
    } else if (node.nodeName === "#documentType") {
      lines.push(`${indent}<!DOCTYPE>`);
    } else {
      lines.push(`${indent}<${node.tagName}>`);
      for (const name of ATTRIBUTES) {
        // The attribute of that name in no namespace, as a DOM's getAttribute finds it.
        const attribute = node.attrs.find((a) => a.name === name && !a.prefix);
        if (attribute) lines.push(`${indent}  ${name}="${attribute.value}"`);
      }
      if (node.content) children = node.content.childNodes;  // a template's children
    }
    for (let i = children.length - 1; i >= 0; --i) stack.push([children[i], depth + 1]);
  }
  return lines.join("\n") + "\n";
}

const chunks = [];
process.stdin.on("data", (chunk) => chunks.push(chunk));
process.stdin.on("end", () => {
  const input = Buffer.concat(chunks);
  const out = [];
  let position = 0;
  while (position < input.length) {
    const end = input.indexOf(10, position);
    const length = Number(input.subarray(position, end).toString());
    const text = input.subarray(end + 1, end + 1 + length).toString("utf8");
    position = end + 1 + length;
    const tree = Buffer.from(dump(parse5.parse(text, { scriptingEnabled: true })), "utf8");
    out.push(Buffer.from(`${tree.length}\n`), tree);
  }
  process.stdout.write(Buffer.concat(out));
});
