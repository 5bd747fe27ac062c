#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64/base64.hpp"

namespace {

using platform::base64::Decode;
using platform::base64::Encode;

struct Valid {
  std::string_view text;
  std::string_view bytes;
};

TEST(Base64, Decodes) {
  const Valid cases[] = {
      {"", ""},
      {"\r\n\n", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"W10=", "[]"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", std::string_view("\0\0\0", 3)},
      {"w6Q=", "\xC3\xA4"},
      // Line breaks anywhere, also between and after the pad characters.
      {"QU\nJD", "ABC"},
      {"Q\r\nU\rJ\nD\r\n", "ABC"},
      {"\nQUI=\n", "AB"},
      {"QQ=\n=", "A"},
      {"QQ=\r\n=\r\n", "A"},
      {"QUJD\nRA==\n", "ABCD"},
      // Low bits without data need not be zero.
      {"QR==", "A"},
      {"QUJ=", "AB"},
      {"QUL=", "AB"},
  };
  for (const auto& c : cases) {
    const auto bytes = Decode(c.text);
    ASSERT_TRUE(bytes) << c.text << ": " << bytes.error().text;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
}

struct Invalid {
  std::string_view text;
  std::size_t offset;
};

TEST(Base64, ErrorsNameTheOffendingByte) {
  const Invalid cases[] = {
      // Characters outside the alphabet.
      {"QU JD", 2},
      {"QUJD\t", 4},
      {"QUJ-", 3},
      {"QUJ_", 3},
      {"-", 0},
      {"--", 0},
      {"- ", 0},
      {" -", 0},
      {"QUJD\xC3\xA4", 4},
      {std::string_view("QU\0D", 4), 2},
      {"QUJD.", 4},
      // Final groups cut short or without pads: the group's first character.
      {"Q", 0},
      {"QUJDQ", 4},
      {"QQ", 0},
      {"QUI", 0},
      {"QUJDQUI", 4},
      {"QUJD\nQ\nU", 5},
      // A pad character in the first or second place.
      {"=", 0},
      {"==", 0},
      {"====", 0},
      {"Q=", 1},
      {"Q===", 1},
      {"QUJD=", 4},
      {"\n=", 1},
      // A single pad where two are due: the length, or the character in the second pad's place.
      {"QQ=", 3},
      {"QQ=\n", 4},
      {"QQ=\r\n", 5},
      {"QQ=A", 3},
      {"QQ=\nA", 4},
      // Anything after the pad characters.
      {"QQ===", 4},
      {"QUI==", 4},
      {"QQ==QQ==", 4},
      {"QUI=QUJD", 4},
      {"QQ==\n\nA", 6},
      {"QQ== ", 4},
  };
  for (const auto& c : cases) {
    const auto bytes = Decode(c.text);
    ASSERT_FALSE(bytes) << c.text;
    EXPECT_EQ(bytes.error().text, "illegal base64 data at input byte " + std::to_string(c.offset)) << c.text;
  }
}

TEST(Base64, LongWrappedText) {
  std::string plain;
  for (int i = 0; i < 3000; ++i) plain += static_cast<char>(i * 7);
  // The same text encoded, 76 characters per line.
  const std::string line = Encode(plain);
  std::string encoded;
  for (std::size_t i = 0; i < line.size(); i += 76) {
    encoded.append(line, i, 76);
    if (i + 76 <= line.size()) encoded += "\r\n";
  }
  const auto bytes = Decode(encoded);
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(*bytes, plain);
}

TEST(Base64, Encodes) {
  const Valid cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"W10=", "[]"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", std::string_view("\0\0\0", 3)},
      {"AA==", std::string_view("\0", 1)},
      {"w6Q=", "\xC3\xA4"},
      {"/w==", "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text) << c.text;
    const auto back = Decode(c.text);
    ASSERT_TRUE(back) << c.text << ": " << back.error().text;
    EXPECT_EQ(*back, c.bytes) << c.text;
  }
}

TEST(Base64, RoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Each byte value in each of the three places of a group, and every way a text can end.
  std::vector<std::string> inputs;
  for (std::size_t start = 0; start < 3; ++start) inputs.push_back(all.substr(start));
  for (std::size_t length = 0; length <= 7; ++length) inputs.push_back(all.substr(250 - length, length));
  for (const std::string& bytes : inputs) {
    const std::string text = Encode(bytes);
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4) << text;
    const auto back = Decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text;
    EXPECT_EQ(*back, bytes) << text;
  }
}

}  // namespace
