/*
 * Checks the JSON string escaping and the object writer against exact expected bytes, then feeds
 * escaped strings back through Parse to see that the original text returns. The escaping cases go
 * through Written, which starts from an empty string, so the result holds nothing but the quoted
 * form.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.hpp"

namespace {

using platform::json::AppendString;

std::string Written(std::string_view text) {
  std::string out;
  AppendString(out, text);
  return out;
}

struct EscapeCase {
  std::string_view text;
  std::string_view json;
};

TEST(JsonWriter, EscapesEachClass) {
  // A hex escape in a C++ literal takes in every hex digit that follows, so literals are split
  // where a letter such as b or c comes next. The NUL case gives its length, since a view made
  // from the pointer alone would be empty.
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"\x01\x08\x0b\x0c\x1f", R"("\u0001\u0008\u000b\u000c\u001f")"},
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"\x7f", "\"\x7f\""},
      {"\xC3\xA4 \xF0\x9F\x98\x80 \xE2\x82\xAC", "\"\xC3\xA4 \xF0\x9F\x98\x80 \xE2\x82\xAC\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       R"("a\u2028b\u2029c")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      // Each byte outside a valid sequence is one replacement.
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xE2\x82"
       "A",
       R"("\ufffd\ufffdA")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\x80\xC3\xA4", "\"\\ufffd\xC3\xA4\""},
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.text), c.json) << c.json;
}

TEST(JsonWriter, AppendsToExistingText) {
  std::string out = "x:";
  AppendString(out, "<");
  EXPECT_EQ(out, R"(x:"\u003c")");
}

TEST(JsonWriter, ReadingBackGivesTheText) {
  const std::string_view texts[] = {
      "",
      "a \"quoted\" \\ path/",
      "line\nfeed\r\ttab \x01\x1f\x7f",
      "<script>&</script>",
      "\xE2\x80\xA8\xE2\x80\xA9",
      "Vertretung - N\xC3\xA4"
      "chster Tag \xF0\x9F\x93\x85",
      std::string_view("nul\0inside", 10),
  };
  for (const auto text : texts) {
    const auto doc = platform::json::Parse(Written(text));
    // Stops here on a parse error, because doc-> below needs a value.
    ASSERT_TRUE(doc) << doc.error().text;
    ASSERT_EQ(doc->nodes.size(), 1u);
    EXPECT_EQ(doc->nodes[0].text, text);
  }
}

// EndObject sets needComma_, so the key after the nested object gets its comma, while Key clears
// it, so a value follows its colon directly.
TEST(JsonWriter, CompactObjectsWithCommas) {
  platform::json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String("m.login.password");
  w.Key("identifier");
  w.BeginObject();
  w.Key("type");
  w.String("m.id.user");
  w.Key("user");
  w.String("bot");
  w.EndObject();
  w.Key("password");
  w.String("p<&>");
  w.EndObject();
  EXPECT_EQ(
      w.Text(),
      R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"},"password":"p\u003c\u0026\u003e"})");

  platform::json::Writer empty;
  empty.BeginObject();
  empty.Key("inner");
  empty.BeginObject();
  empty.EndObject();
  empty.EndObject();
  // Take moves the text out, so it comes last.
  EXPECT_EQ(empty.Take(), R"({"inner":{}})");
}

}  // namespace
