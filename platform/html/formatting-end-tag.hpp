#pragma once

// An end tag of a formatting element (such as </b>) whose element is no longer in the list
// of active formatting elements: HTML5 then treats it as any other end tag, which closes
// the element if it is still open. myhtml ignores it instead. The element leaves the list
// but stays open when a fourth identical one comes after it (the "Noah's Ark" clause), so
// <b><b><b><b>x</b></b></b><span>y</b> would leave the outer <b> open to the end.

struct myhtml;

namespace platform::html {

// Makes the parser handle such end tags as HTML5 does.
void CloseFormattingElementsOffTheList(myhtml* parser);

}  // namespace platform::html
