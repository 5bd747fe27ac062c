#pragma once

struct myhtml_tree;

namespace platform::html {

// Turns on the tree's scripting flag, so that <noscript> holds raw text as in a
// browser that runs scripts. myhtml has no public switch for it: the flag lives
// in the tree struct of its internal header, which clashes with the public one,
// hence this separate file.
void EnableScripting(myhtml_tree* tree);

}  // namespace platform::html
