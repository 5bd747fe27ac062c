#pragma once

// Reading a JSON array of strings out of an answer, as several calls' answers hold one.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/json/json.hpp"

namespace check::calls {

// An array member whose elements are all strings: null leaves target as it was; another kind,
// or an element that is not a string, fails, naming the member.
platform::Result<void> ReadStringList(const platform::json::Value& value, std::string_view name,
                                      std::vector<std::string>& target);

// The body of a 2xx answer: a JSON object; of its members only the array `name` is read.
// A missing member or JSON null gives an empty list.
platform::Result<std::vector<std::string>> ReadStringListAnswer(std::string_view body, std::string_view what,
                                                                std::string_view name);

}  // namespace check::calls
