#pragma once

// The size of a JSON value as a homeserver counts it against its event size limit.

#include <cstddef>
#include <string_view>

#include "platform/error.hpp"

namespace check::calls {

// The length in bytes of the value written as canonical JSON: compact, strings in UTF-8 with
// only the quotation mark, the backslash and control characters escaped (\b \f \n \r \t, the
// others as \u00XX); "<", ">", "&", U+2028 and U+2029 stand unescaped. Key order does not change
// the length, and numbers are counted as written. Fails when the text is not JSON.
platform::Result<std::size_t> CanonicalJsonSize(std::string_view json);

}  // namespace check::calls
