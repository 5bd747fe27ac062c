#pragma once

// Text and attribute values decoded from the source as HTML5 decodes them, and text
// judged by its decoded characters. myhtml decides whether a text is white space from
// its source, so that "&#32;" between table cells counts as text and is moved in front
// of the table; it loses letters after some references (see character-reference.hpp);
// and a run of NULs in a body text garbles the text when the tree builder drops them.

#include <string_view>

struct myhtml;
struct myhtml_tree;

namespace platform::html {

// Makes the insertion modes that drop NULs judge white space without them, also for text
// that an earlier mode handed on (where a NUL counted as text). Install last.
void JudgeNulTextInTheModesThatDropNuls(myhtml* parser);

// Makes the tree decode the text and attribute values of the tokens of source as HTML5
// does; source must stay valid while the tree parses it.
void DecodeCharacterTokens(myhtml_tree* tree, const std::string_view* source);

// Undoes DecodeCharacterTokens once the tree is parsed.
void StopDecodingCharacterTokens(myhtml_tree* tree);

}  // namespace platform::html
