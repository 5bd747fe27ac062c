#pragma once

// For the memory tests: a program that links counting-new.cpp counts the bytes that the global
// operator new hands out.

#include <cstddef>
#include <string>

namespace testsupport {

std::size_t AllocatedSoFar();

// The bytes handed out while read runs.
template <class Read>
std::size_t Allocated(Read&& read) {
  const std::size_t before = AllocatedSoFar();
  read();
  return AllocatedSoFar() - before;
}

// 100,000 numbers: 800 KB of JSON, which a node per value would turn into several megabytes.
std::string Numbers();

inline constexpr std::size_t kSmall = 4096;  // the depth stack and a few short texts

}  // namespace testsupport
