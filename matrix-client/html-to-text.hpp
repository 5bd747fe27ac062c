#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "matrix-client/text-buffer.hpp"

namespace matrixclient {

// The plain-text fallback of an HTML text: "**" for bold, LF for line breaks, and so on.
std::string HtmlToText(std::string_view html);

// The same text in a buffer of its own, which its reader may give back as it goes.
TextBuffer HtmlToTextBuffer(std::string_view html);

// The rules of the conversion that stand on their own.

// Length of the White_Space character that starts at text[i], or 0.
std::size_t WhiteSpaceLength(std::string_view text, std::size_t i);

// An ordered list's first number: the start attribute as a decimal integer with optional sign,
// 1 without one. A value that is no such integer, or that does not fit 64 bits, counts as 0.
std::int64_t ListStart(std::optional<std::string_view> start);

struct ListNumbers {
  std::int64_t first;  // the number of the first item
  std::size_t width;   // the digits that every number is padded to
};

// The numbering of an ordered list with the given first number and count of child nodes: the
// width is that of first + children - 1.
ListNumbers OrderedListNumbers(std::int64_t first, std::int64_t children);

}  // namespace matrixclient
