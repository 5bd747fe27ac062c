#pragma once

// An <a> start tag while an <a> is open runs the adoption agency algorithm for it and then
// takes that <a> off the list of active formatting elements and the stack, should the
// algorithm have left it there. myhtml looks for an <a> on the list again instead, and after
// the algorithm's eight rounds finds the last copy of it, which HTML5 leaves open:
// <a><ul><li><ul><li><ul><li><ul><li><a>x</a>y closes it, and "y" is no link text.

struct myhtml;

namespace platform::html {

// Makes the body rules, and the table and cell rules that hand an <a> on to them, take off
// the open <a> itself.
void TakeOffTheOpenAnchorItself(myhtml* parser);

}  // namespace platform::html
