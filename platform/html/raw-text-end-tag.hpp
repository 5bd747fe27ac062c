#pragma once

// In raw text (<xmp>, <iframe>, <noembed>, <noframes>, <noscript> with scripting, <style>),
// an end tag that is not the element's own is text. myhtml goes on in RCDATA after it
// instead, so that later character references are decoded: <xmp>&amp;</i>&amp;</xmp>
// would hold "&amp;</i>&", where HTML5 keeps "&amp;</i>&amp;".

struct myhtml;

namespace platform::html {

// Makes the parser's tokenizer stay in raw text after such an end tag.
void KeepRawTextAfterOtherEndTags(myhtml* parser);

}  // namespace platform::html
