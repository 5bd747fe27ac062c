#pragma once

// Checks shared by the fuzz targets. Each reference here is written apart from the code under
// test, so that a target compares two readings of the same rule instead of one with itself.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace fuzz {

// A broken property aborts, so that libFuzzer keeps the input as a crash.
inline void Require(bool holds, std::string_view what, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: property broken: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

// The length of the well-formed UTF-8 sequence at text[i] (Unicode table 3-7), 0 for none.
inline std::size_t WellFormedLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100;
  };
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned b0 = at(0);
  if (b0 <= 0x7F) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
  if (in(b0, 0xE0, 0xEF)) {
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b0, 0xF0, 0xF4)) {
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

inline bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = WellFormedLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// One U+FFFD for every byte that belongs to no well-formed sequence.
inline std::string Repaired(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = WellFormedLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

inline constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string Base64Encode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kBase64Alphabet[group >> (18 - 6 * k) & 0x3F] : '=';
  }
  return out;
}

// Standard alphabet, CR and LF ignored, whole groups of four, "=" only to finish the last one.
inline std::optional<std::string> Base64Decode(std::string_view text) {
  std::string chars;
  for (char c : text) {
    if (c != '\r' && c != '\n') chars += c;
  }
  if (chars.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < chars.size(); i += 4) {
    const bool last = i + 4 == chars.size();
    int pads = 0;
    if (last && chars[i + 3] == '=') pads = chars[i + 2] == '=' ? 2 : 1;
    unsigned group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      unsigned value = 0;
      if (static_cast<int>(k) < 4 - pads) {
        const std::size_t at = kBase64Alphabet.find(chars[i + k]);
        if (at == std::string_view::npos) return std::nullopt;
        value = static_cast<unsigned>(at);
      }
      group = group << 6 | value;
    }
    for (int k = 0; k < 3 - pads; ++k) out += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
  }
  return out;
}

// RFC 8259 grammar with the reader's limits: at most `maxDepth` open containers, and any byte
// of 0x20 or above inside a string (the reader repairs what is not UTF-8).
inline bool IsJson(std::string_view s, std::size_t maxDepth) {
  std::size_t i = 0;
  std::string open;  // '[' or '{' for each container not yet closed
  const auto space = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  const auto hex = [&](std::size_t k) {
    return k < s.size() && std::string_view("0123456789abcdefABCDEF").find(s[k]) != std::string_view::npos;
  };
  const auto string = [&] {
    ++i;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i + 1 >= s.size()) return false;
        const char e = s[i + 1];
        if (e == 'u') {
          if (!(hex(i + 2) && hex(i + 3) && hex(i + 4) && hex(i + 5))) return false;
          i += 6;
        } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
          i += 2;
        } else {
          return false;
        }
        continue;
      }
      ++i;
    }
    return false;
  };
  const auto number = [&] {
    if (s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') {
      ++i;
    } else {
      if (!digit(i)) return false;
      while (digit(i)) ++i;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (!digit(i)) return false;
      while (digit(i)) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digit(i)) return false;
      while (digit(i)) ++i;
    }
    return true;
  };
  const auto key = [&] {
    space();
    if (i >= s.size() || s[i] != '"' || !string()) return false;
    space();
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    return true;
  };
  for (;;) {
    // A value is due.
    space();
    if (i >= s.size()) return false;
    const char c = s[i];
    bool complete = true;
    if (c == '[' || c == '{') {
      if (open.size() == maxDepth) return false;
      open += c;
      ++i;
      space();
      if (i < s.size() && s[i] == (c == '[' ? ']' : '}')) {
        open.pop_back();
        ++i;
      } else if (c == '{' && !key()) {
        return false;
      } else {
        complete = false;
      }
    } else if (c == '"') {
      if (!string()) return false;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (!number()) return false;
    } else {
      bool matched = false;
      for (std::string_view word : {"true", "false", "null"}) {
        if (s.substr(i, word.size()) == word) {
          i += word.size();
          matched = true;
          break;
        }
      }
      if (!matched) return false;
    }
    if (!complete) continue;
    // After a value: close what ends here.
    for (;;) {
      space();
      if (open.empty()) return i == s.size();
      if (i >= s.size()) return false;
      const char close = open.back() == '[' ? ']' : '}';
      if (s[i] == close) {
        open.pop_back();
        ++i;
        continue;
      }
      if (s[i] != ',') return false;
      ++i;
      if (open.back() == '{' && !key()) return false;
      break;
    }
  }
}

// The node list is a well-formed tree: every container's children fill it exactly, object
// members are key strings followed by one value, and all decoded text is UTF-8.
inline void RequireWellFormed(const platform::json::Document& doc) {
  using platform::json::Kind;
  const auto& nodes = doc.nodes;
  Require(!nodes.empty() && nodes[0].end == nodes.size(), "the top-level value spans the node list");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& node = nodes[i];
    Require(node.end > i && node.end <= nodes.size(), "a value ends after it starts");
    if (node.kind == Kind::String) Require(IsUtf8(node.text), "decoded strings are UTF-8");
    if (node.kind == Kind::Array) {
      std::size_t j = i + 1;
      while (j < node.end) j = nodes[j].end;
      Require(j == node.end, "array elements fill the array");
    } else if (node.kind == Kind::Object) {
      std::size_t k = i + 1;
      while (k < node.end) {
        Require(nodes[k].kind == Kind::String && nodes[k].end == k + 1, "a member starts with its key");
        Require(k + 1 < node.end, "a key is followed by its value");
        k = nodes[k + 1].end;
      }
      Require(k == node.end, "object members fill the object");
    } else {
      Require(node.end == i + 1, "a scalar is one node");
    }
  }
}

}  // namespace fuzz
