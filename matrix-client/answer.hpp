#pragma once

// Reading the homeserver's JSON answers: known keys are taken with their types checked, others ignored.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/json/json.hpp"

namespace matrixclient {

// Calls read(key, index of the value) for each member of the object at `object`, in document
// order, so a repeated key ends with its last value; stops at the first failure.
template <class Read>
platform::Result<void> ForEachMember(const platform::json::Document& document, std::uint32_t object, Read&& read) {
  const auto& nodes = document.nodes;
  for (std::uint32_t key = object + 1; key < nodes[object].end; key = nodes[key + 1].end) {
    if (auto done = read(std::string_view(nodes[key].text), key + 1); !done) return done;
  }
  return {};
}

// "cannot unmarshal number into \"access_token\" of type string"
std::string Mismatch(platform::json::Kind kind, std::string_view what, std::string_view type);

// A string member: null leaves target as it was; another kind fails, naming the member.
platform::Result<void> ReadString(const platform::json::Document& document, std::uint32_t value, std::string_view name,
                                  std::string& target);

}  // namespace matrixclient
