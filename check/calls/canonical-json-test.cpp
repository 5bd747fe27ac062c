// The event size as a homeserver counts it.

#include <gtest/gtest.h>

#include <string>

#include "check/calls/canonical-json.hpp"
#include "matrix-client/content.hpp"

namespace {

using namespace check::calls;
using namespace matrixclient;

struct SizeCase {
  const char* json;
  std::size_t size;  // len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode())
};

TEST(CanonicalJsonSize, AsAHomeserverWritesIt) {
  const SizeCase cases[] = {
      // The writer's escapes of < > & count as the characters themselves.
      {R"({"a":"\u003c\u0026\u003e"})", 11},
      {R"({"k":"ä\u2028"})", 13},
      // Short escapes for \b \f \n \r \t, six bytes for other control characters, none for DEL.
      {R"(["\b\f\n\r\t\u0001\u001f\u007f","\"\\"])", 34},
      {"{}", 2},
      {" [ ] ", 2},
      {R"({"a":[1,-25,true,false,null],"b":{}})", 36},
      {R"({"x":{"y":{"z":[[]]}}})", 22},
      // A lone surrogate is read as U+FFFD, three bytes.
      {R"(["\ud800"])", 7},
  };
  for (const SizeCase& c : cases) {
    auto size = CanonicalJsonSize(c.json);
    ASSERT_TRUE(size) << c.json << ": " << size.error().text;
    EXPECT_EQ(*size, c.size) << c.json;
  }
  EXPECT_FALSE(CanonicalJsonSize("{"));
}

TEST(CanonicalJsonSize, ContentCountsMarkupOnce) {
  const MessageContent content = BuildMessageContent("<b>a&amp;b</b>");
  const std::string wire = ContentJson(content);
  auto size = CanonicalJsonSize(wire);
  ASSERT_TRUE(size);
  // Each of < > & costs six bytes on the wire and one at the homeserver.
  std::size_t escapes = 0;
  for (std::size_t at = wire.find("\\u00"); at != std::string::npos; at = wire.find("\\u00", at + 1)) ++escapes;
  EXPECT_GT(escapes, 0u);
  EXPECT_EQ(*size, wire.size() - 5 * escapes);
}

}  // namespace
