/*
 * Replaces the global operator new and delete to add up the bytes requested; frees subtract
 * nothing, so two readings differ by what was handed out between them.
 */
#include "tests/support/counting-new.hpp"

#include <cstdlib>
#include <new>

namespace {
std::size_t allocated = 0;
}  // namespace

void* operator new(std::size_t size) {
  allocated += size;
  // malloc(0) may return null, which would look like exhausted memory here.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace testsupport {

std::size_t AllocatedSoFar() { return allocated; }

std::string Numbers() {
  std::string numbers = "[";
  // 100,000 numbers of seven digits, 99,999 commas and two brackets make 800,001 bytes.
  for (int i = 0; i < 100'000; ++i) numbers += i == 0 ? "1234567" : ",1234567";
  return numbers + "]";
}

}  // namespace testsupport
