#pragma once

// HTML5 reads an <image> start tag as <img>. myhtml does so in the body, but in a table
// the renamed tag is lost on its way to being put in front of the table: <table><image>
// gives no element.

struct myhtml;

namespace platform::html {

// Makes the table modes read <image> as <img> before anything else.
void ReadImageAsImgInTables(myhtml* parser);

}  // namespace platform::html
