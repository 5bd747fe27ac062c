#include "matrix-client/text-buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace matrixclient {
namespace {

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      released_(std::exchange(other.released_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(released_, other.released_);
  }
  return *this;
}

TextBuffer::~TextBuffer() {
  if (data_ != nullptr) munmap(data_, capacity_);
}

void TextBuffer::Reserve(std::size_t size) {
  if (size <= capacity_) return;
  const std::size_t page = PageSize();
  const std::size_t capacity = (std::max({size, 2 * capacity_, 16 * page}) + page - 1) / page * page;
  void* mapped = data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  capacity_ = capacity;
}

void TextBuffer::Append(std::string_view text) {
  if (text.empty()) return;
  Reserve(size_ + text.size());
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

void TextBuffer::Insert(std::size_t at, std::string_view text) {
  if (text.empty()) return;
  Reserve(size_ + text.size());
  std::memmove(data_ + at + text.size(), data_ + at, size_ - at);
  std::memcpy(data_ + at, text.data(), text.size());
  size_ += text.size();
}

void TextBuffer::Release(std::size_t end) {
  const std::size_t pages = std::min(end, size_) / PageSize() * PageSize();
  if (pages <= released_) return;
  madvise(data_ + released_, pages - released_, MADV_DONTNEED);
  released_ = pages;
}

}  // namespace matrixclient
