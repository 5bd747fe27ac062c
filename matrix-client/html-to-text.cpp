#include "matrix-client/html-to-text.hpp"

namespace matrixclient {

std::string HtmlToText(std::string_view html) { return std::string(html); }

}  // namespace matrixclient
