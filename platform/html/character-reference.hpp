#pragma once

// Character references decoded as HTML5's tokenizer decodes them, for text that myhtml
// decodes on its own terms: it drops the letters after a named reference without ";"
// whose name could still have gone on ("x&notin" before a tag gives "x¬"), and in
// attribute values it decodes legacy references that HTML5 leaves as written.

#include <string>
#include <string_view>

namespace platform::html {

enum class ReferenceContext { Text, AttributeValue };

// The text with its character references decoded; everything else, NUL included, unchanged.
std::string DecodeCharacterReferences(std::string_view raw, ReferenceContext context);

}  // namespace platform::html
