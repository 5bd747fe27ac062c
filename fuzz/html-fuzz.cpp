// The HTML-to-text conversion: any markup, however deep or broken, converts to text without
// white space at either end. (Percent escapes in permalinks may put bytes that are no UTF-8
// into it; that the request body is UTF-8 all the same is fuzz_content's concern.)

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.hpp"
#include "matrix-client/html-to-text.hpp"

namespace {

using fuzz::Require;

// Unicode White_Space, as code points.
bool IsWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

char32_t CodePointAt(std::string_view text, std::size_t i, std::size_t n) {
  const auto c = static_cast<unsigned char>(text[i]);
  char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

void CheckText(std::string_view text) {
  if (text.empty()) return;
  if (const std::size_t n = fuzz::WellFormedLength(text, 0); n > 0) {
    Require(!IsWhiteSpace(CodePointAt(text, 0, n)), "no white space at the start");
  }
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  if (fuzz::WellFormedLength(text, last) == text.size() - last) {
    Require(!IsWhiteSpace(CodePointAt(text, last, text.size() - last)), "no white space at the end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An announcement always ends with "<br>", so no tag in it runs to the end of the text (myhtml
  // mishandles one that does: fuzz/regressions/html-eof-in-tag.txt).
  const std::string input = std::string(reinterpret_cast<const char*>(data), size) + "<br>";
  // Announcements are UTF-8, since their values come out of the JSON reader; other bytes
  // only have to convert without harm.
  matrixclient::HtmlToText(input);
  CheckText(matrixclient::HtmlToText(fuzz::Repaired(input)));
  return 0;
}
