#pragma once

// Plan arguments of a chosen size for the benchmarks: base64 of a JSON array of records with
// varied, realistic field values (umlauts, an ampersand, a few longer notes).

#include <cstddef>
#include <string>

namespace bench {

// The command line carries at most this many bytes per argument (MAX_ARG_STRLEN less the NUL).
inline constexpr std::size_t kMaxArgumentBytes = 131071;

std::string PlanArgument(int entries);

// The most entries whose plan argument still fits in kMaxArgumentBytes.
int MaxEntries();

}  // namespace bench
