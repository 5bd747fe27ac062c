#pragma once

#include <string>
#include <string_view>

namespace matrixclient {

// The plain-text fallback of an HTML text: "**" for bold, LF for line breaks, and so on.
std::string HtmlToText(std::string_view html);

}  // namespace matrixclient
