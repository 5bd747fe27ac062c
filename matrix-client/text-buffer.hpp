#pragma once

// The plain text of the largest messages runs to hundreds of megabytes. It is held in memory
// pages of its own, which grow without being copied (the kernel moves them) and which a
// reader gives back to the system as it goes, so that the text and what is made of it are
// not held whole side by side.

#include <cstddef>
#include <string_view>

namespace matrixclient {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  ~TextBuffer();

  std::size_t Size() const { return size_; }
  char operator[](std::size_t i) const { return data_[i]; }
  char Back() const { return data_[size_ - 1]; }
  // The bytes given back by Release read as zero bytes.
  std::string_view View() const { return {data_, size_}; }

  // Throws std::bad_alloc when no memory is left, as a std::string does.
  void Append(std::string_view text);
  void Insert(std::size_t at, std::string_view text);

  // Gives the whole pages before `end` back to the system: the bytes there are not read again.
  void Release(std::size_t end);

 private:
  void Reserve(std::size_t size);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // the mapping's length
  std::size_t released_ = 0;  // the pages before this have been given back
};

}  // namespace matrixclient
