#pragma once

// Settings that myhtml offers only through the tree struct of its internal header,
// which clashes with the public one, hence this separate file.

#include <string_view>

struct myhtml_tree;

namespace platform::html {

// Turns on the tree's scripting flag, so that <noscript> holds raw text as in a
// browser that runs scripts.
void EnableScripting(myhtml_tree* tree);

// Grows the parser's element stacks so that they can never become full while the
// text is parsed. myhtml reads one entry past the end of a
// stack when it removes an element from a full one (4093 unclosed blocks inside
// <b> are enough), so a stack must always have room to spare.
void ReserveStacks(myhtml_tree* tree, std::string_view text);

}  // namespace platform::html
