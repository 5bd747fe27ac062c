#pragma once

// myhtml keeps "</>" in text as literal characters; in HTML5 the tokenizer drops it
// (an end tag without a name is a parse error that yields no token).

struct myhtml;

namespace platform::html {

// Makes the parser's tokenizer drop "</>" where it reads text in the data state. The
// raw-text, RCDATA and script states have end tag states of their own and keep it, as
// do comments, attribute values and CDATA sections, as in HTML5.
void DropNamelessEndTags(myhtml* parser);

}  // namespace platform::html
