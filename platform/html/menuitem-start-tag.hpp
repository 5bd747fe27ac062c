#pragma once

// HTML5 gives <menuitem> no parsing rules of its own any more. myhtml still closes an open
// <menuitem> before a <menuitem>, <menu> or <hr> start tag: <menuitem>a<hr>b puts the rule
// and "b" after it, where HTML5 keeps them inside.

struct myhtml;

namespace platform::html {

// Makes those start tags leave an open <menuitem> open.
void KeepMenuitemsOpen(myhtml* parser);

}  // namespace platform::html
