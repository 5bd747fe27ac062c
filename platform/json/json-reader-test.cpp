/*
 * Runs the same JSON texts through two readers and expects the same outcome from both: Parse,
 * which fills a flat array of nodes, and Read, whose values are walked step by step with Elements
 * and Members. Render and Walk turn the two forms into one compact notation, and Rendered and
 * Walked put "error: " before a failure's message, so a single table of texts and wanted strings
 * serves both paths. Further tests cover the depth limit, the decoding of strings and keys,
 * skipping over unread values, and the matching of keys to field names.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.hpp"

namespace {

using platform::json::Document;
using platform::json::KeyMatches;
using platform::json::Kind;
using platform::json::Parse;
using platform::json::Read;
using platform::json::Value;

// Writes a document back as compact JSON by the walking rules (strings unescaped, for reading).
void Render(const Document& doc, std::uint32_t i, std::string& out) {
  // Nodes lie in document order: a container comes directly before its contents, and `end` is the
  // index just past its last descendant. That index is what lets a walk step over a whole subtree
  // without visiting it.
  const auto& node = doc.nodes[i];
  switch (node.kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += node.boolean ? "true" : "false"; break;
    // The number's own spelling is kept, so "1e400" and "-12.50E+03" come out as they went in,
    // with no conversion that could overflow or round.
    case Kind::Number: out += node.text; break;
    // Angle brackets instead of quotes, with nothing escaped: a string that itself held '>' would
    // be ambiguous here, so the tables that are rendered keep to strings without it.
    case Kind::String: out += '<' + node.text + '>'; break;
    case Kind::Array:
      out += '[';
      // For [1,[2],3] the nodes are 0 the outer array (end 5), 1 the number 1, 2 the inner array
      // (end 4), 3 the number 2 and 4 the number 3. So j takes the values 1, 2 and 4 and stops at
      // 5; node 3 is reached only by the recursion.
      for (std::uint32_t j = i + 1; j < node.end; j = doc.nodes[j].end) {
        if (j != i + 1) out += ',';
        Render(doc, j, out);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      // A member takes one node for its key, then the value's subtree, so the next key stands at
      // the value's end. For {"a":[1],"b":2} the keys are nodes 1 and 4: the array at node 2 ends
      // at 4, and the number at node 5 ends at 6, where the object ends too.
      for (std::uint32_t k = i + 1; k < node.end; k = doc.nodes[k + 1].end) {
        if (k != i + 1) out += ',';
        EXPECT_EQ(doc.nodes[k].kind, Kind::String);
        // A key has to be a single node, or the value would not begin at k + 1 as the step above
        // and the call below assume.
        EXPECT_EQ(doc.nodes[k].end, k + 1);
        out += '<' + doc.nodes[k].text + ">:";
        Render(doc, k + 1, out);
      }
      out += '}';
      break;
  }
}

// An error text comes back in place of the document, so callers compare one string whether the
// parse was meant to succeed or to fail.
std::string Rendered(std::string_view text) {
  const auto doc = Parse(text);
  if (!doc) return "error: " + doc.error().text;
  std::string out;
  Render(*doc, 0, out);
  // The root's subtree has to span the whole array: a stray node after it would not show in the
  // rendered text.
  EXPECT_EQ(doc->nodes[0].end, doc->nodes.size());
  return out;
}

// The same rendering by walking the values that Read gives.
void Walk(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += value.Boolean() ? "true" : "false"; break;
    case Kind::Number: out += value.Number(); break;
    case Kind::String: out += '<' + value.String() + '>'; break;
    case Kind::Array: {
      out += '[';
      platform::json::Elements elements(value);
      // Next gives an empty result at the end, which ends the loop. There is no index to compare
      // as in Render, so `first` decides where commas go; it is cleared after the first round.
      for (bool first = true; const auto element = elements.Next(); first = false) {
        if (!first) out += ',';
        Walk(*element, out);
      }
      // One more call after the end was reported. In a nested array the text goes on with the
      // outer container's values, and the walk must not run on into them.
      EXPECT_FALSE(elements.Next()) << "the end stays the end";
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      platform::json::Members members(value);
      for (bool first = true; const auto member = members.Next(); first = false) {
        if (!first) out += ',';
        out += '<' + std::string(member->key) + ">:";
        Walk(member->value, out);
      }
      EXPECT_FALSE(members.Next()) << "the end stays the end";
      out += '}';
      break;
    }
  }
}

// Only Read can report an error here, since Walk has no way to return one. The syntax error table
// therefore also checks that Read rejects a fault anywhere in the text, such as the one at the end
// of "[1,]", before any value is walked.
std::string Walked(std::string_view text) {
  const auto top = Read(text);
  if (!top) return "error: " + top.error().text;
  std::string out;
  Walk(*top, out);
  return out;
}

// Views rather than strings, so a text holding a NUL must be given with its length. Tests that do
// not render a document use `want` for the bare text of one string.
struct Case {
  std::string_view text;
  std::string_view want;  // the rendered document, or "error: " and the error text
};

// Besides the grammar, this fixes that white space between tokens leaves no trace, that numbers of
// any size keep their spelling, and that a repeated key is kept each time, in order, instead of
// the last one replacing the first.
TEST(JsonReader, WellFormedTexts) {
  const Case cases[] = {
      {"null", "null"},
      {" \t\r\ntrue \n", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"1e400", "1e400"},
      {"-12.50E+03", "-12.50E+03"},
      {"1E-7", "1E-7"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {R"("")", "<>"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {R"([1,"a",null,true,[],{}])", "[1,<a>,null,true,[],{}]"},
      {R"({"a":1,"b":[2,{"c":null}],"d":{}})", "{<a>:1,<b>:[2,{<c>:null}],<d>:{}}"},
      {" [ { \"k\" : [ ] , \"l\" : { } } , 3 ] ", "[{<k>:[],<l>:{}},3]"},
      {R"({"a":1,"a":2})", "{<a>:1,<a>:2}"},
      {R"([[[1]],[[2]]])", "[[[1]],[[2]]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rendered(c.text), c.want) << c.text;
    EXPECT_EQ(Walked(c.text), c.want) << c.text;
  }
}

// A text that stops while it could still have become valid gets the "unexpected end" message
// without a position; otherwise the message names the offending character and its offset, counted
// in bytes from 0. In "[1 2]" that is the 2 at byte 3. A leading zero is a complete number, so in
// "01" the fault is the 1 that follows it, and the message depends on the context: after the
// top-level value, or after an array element in "[01]".
TEST(JsonReader, SyntaxErrors) {
  const Case cases[] = {
      {"", "error: unexpected end of JSON input"},
      {" \t\r\n", "error: unexpected end of JSON input"},
      {"[", "error: unexpected end of JSON input"},
      {"[1,", "error: unexpected end of JSON input"},
      {R"({"a")", "error: unexpected end of JSON input"},
      {R"({"a":)", "error: unexpected end of JSON input"},
      {R"({"a":1,)", "error: unexpected end of JSON input"},
      {R"("abc)", "error: unexpected end of JSON input"},
      {R"("\)", "error: unexpected end of JSON input"},
      {R"("\u12)", "error: unexpected end of JSON input"},
      {"tru", "error: unexpected end of JSON input"},
      {"-", "error: unexpected end of JSON input"},
      {"1.", "error: unexpected end of JSON input"},
      {"1e", "error: unexpected end of JSON input"},
      {"1e+", "error: unexpected end of JSON input"},
      {"[][]", "error: invalid character '[' after top-level value at input byte 2"},
      {"[] x", "error: invalid character 'x' after top-level value at input byte 3"},
      {"1 2", "error: invalid character '2' after top-level value at input byte 2"},
      {"01", "error: invalid character '1' after top-level value at input byte 1"},
      {"[01]", "error: invalid character '1' after array element at input byte 2"},
      {"-01", "error: invalid character '1' after top-level value at input byte 2"},
      {".5", "error: invalid character '.' looking for beginning of value at input byte 0"},
      {"+1", "error: invalid character '+' looking for beginning of value at input byte 0"},
      {"-a", "error: invalid character 'a' in numeric literal at input byte 1"},
      {"1.e5", "error: invalid character 'e' after decimal point in numeric literal at input byte 2"},
      {"1ex", "error: invalid character 'x' in exponent of numeric literal at input byte 2"},
      {"NaN", "error: invalid character 'N' looking for beginning of value at input byte 0"},
      {"nul", "error: unexpected end of JSON input"},
      {"nulL", "error: invalid character 'L' in literal null (expecting 'l') at input byte 3"},
      {"True", "error: invalid character 'T' looking for beginning of value at input byte 0"},
      {"fals e", "error: invalid character ' ' in literal false (expecting 'e') at input byte 4"},
      {"[1 2]", "error: invalid character '2' after array element at input byte 3"},
      {"[1,]", "error: invalid character ']' looking for beginning of value at input byte 3"},
      {"[,1]", "error: invalid character ',' looking for beginning of value at input byte 1"},
      {"{,}", "error: invalid character ',' looking for beginning of object key string at input byte 1"},
      {R"({"a":1,})", "error: invalid character '}' looking for beginning of object key string at input byte 7"},
      {"{'a':1}", "error: invalid character '\\'' looking for beginning of object key string at input byte 1"},
      {"{1:2}", "error: invalid character '1' looking for beginning of object key string at input byte 1"},
      {R"({"a"])", "error: invalid character ']' after object key at input byte 4"},
      {R"({"a" 1})", "error: invalid character '1' after object key at input byte 5"},
      {R"({"a":1 "b":2})", "error: invalid character '\"' after object key:value pair at input byte 7"},
      {R"({"a":1])", "error: invalid character ']' after object key:value pair at input byte 6"},
      {"[1}", "error: invalid character '}' after array element at input byte 2"},
      {"\"a\tb\"", "error: invalid character U+0009 in string literal at input byte 2"},
      {"\"a\nb\"", "error: invalid character U+000A in string literal at input byte 2"},
      {std::string_view("\"\0\"", 3), "error: invalid character U+0000 in string literal at input byte 1"},
      {R"("\x")", "error: invalid character 'x' in string escape code at input byte 2"},
      {R"("\U0041")", "error: invalid character 'U' in string escape code at input byte 2"},
      {R"("\u12g4")", "error: invalid character 'g' in \\u hexadecimal character escape at input byte 5"},
      {R"("\ud800\u12g4")", "error: invalid character 'g' in \\u hexadecimal character escape at input byte 11"},
      {"\xEF\xBB\xBF[]", "error: invalid character U+FEFF looking for beginning of value at input byte 0"},
      {"\xFF", "error: invalid byte 0xFF looking for beginning of value at input byte 0"},
      {"\x0c[]", "error: invalid character U+000C looking for beginning of value at input byte 0"},
      {"[]\x0b", "error: invalid character U+000B after top-level value at input byte 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rendered(c.text), c.want) << c.text;
    EXPECT_EQ(Walked(c.text), c.want) << c.text;
  }
}

// Nested(2, "1") gives [[1]]; with nothing inside, the innermost array is empty and still counts
// as a level.
std::string Nested(std::size_t depth, std::string_view inside = "") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// The limit is inclusive: kMaxDepth levels are read, one more is refused.
TEST(JsonReader, NestingUpToTheLimit) {
  const auto at = Parse(Nested(platform::json::kMaxDepth, "\"x\""));
  ASSERT_TRUE(at) << at.error().text;
  // One node for each array and one for the string within.
  EXPECT_EQ(at->nodes.size(), platform::json::kMaxDepth + 1u);
  EXPECT_EQ(at->nodes[0].end, at->nodes.size());
  EXPECT_EQ(at->nodes.back().text, "x");

  const auto over = Parse(Nested(platform::json::kMaxDepth + 1));
  ASSERT_FALSE(over);
  // Brackets at bytes 0 to 9999 use up the limit, so the first one too many is at byte 10000.
  EXPECT_EQ(over.error().text, "exceeded max depth at input byte 10000");

  std::string objects;
  // Each level is five bytes, {"a":, so the brace that goes too deep is at 5 * 10000 = 50000. The
  // objects are never closed or given a value, which shows that the depth error comes before the
  // one for a text that ends early.
  for (int i = 0; i < platform::json::kMaxDepth + 1; ++i) objects += R"({"a":)";
  EXPECT_EQ(Parse(objects).error().text, "exceeded max depth at input byte 50000");
  EXPECT_EQ(Read(objects).error().text, "exceeded max depth at input byte 50000");
  EXPECT_EQ(Read(Nested(platform::json::kMaxDepth + 1)).error().text, "exceeded max depth at input byte 10000");

  // Walked down level by level, as deep as the limit.
  const std::string text = Nested(platform::json::kMaxDepth, "\"x\"");
  auto value = Read(text);
  ASSERT_TRUE(value) << value.error().text;
  for (int level = 0; level < platform::json::kMaxDepth; ++level) {
    ASSERT_EQ(value->kind(), Kind::Array) << level;
    // The Elements object is gone after this line, while the value it gave is still used for the
    // next level: a value must not depend on the walk that found it.
    auto inner = platform::json::Elements(*value).Next();
    ASSERT_TRUE(inner) << level;
    value = *inner;
  }
  EXPECT_EQ(value->String(), "x");
}

// A million levels, a hundred times the limit, where recursion for each level could exhaust the
// stack. The error is the same whether the brackets are closed or not, because reading stops at
// the limit.
TEST(JsonReader, VeryDeepTextFailsCleanly) {
  const std::string deep(1'000'000, '[');
  const auto doc = Parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().text, "exceeded max depth at input byte 10000");
  EXPECT_EQ(Parse(Nested(1'000'000)).error().text, "exceeded max depth at input byte 10000");
  EXPECT_EQ(Read(deep).error().text, "exceeded max depth at input byte 10000");
  EXPECT_EQ(Read(Nested(1'000'000)).error().text, "exceeded max depth at input byte 10000");
}

TEST(JsonReader, StringDecoding) {
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e4\u20AC")", "A\xC3\xA4\xE2\x82\xAC"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      // Unpaired surrogates.
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
      // Valid UTF-8 passes, DEL and U+2028 too.
      {"\"\xC3\xA4\xF0\x9F\x98\x80\x7f\xE2\x80\xA8\"", "\xC3\xA4\xF0\x9F\x98\x80\x7f\xE2\x80\xA8"},
      // Each byte outside a valid sequence becomes one U+FFFD.
      {"\"\xFF\"", "\xEF\xBF\xBD"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xE2\x82x\"", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\"\xF0\x9F\x98\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xE0\x80\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xF4\x90\x80\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xF5\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\x80\xC3\xA4\xBF\"", "\xEF\xBF\xBD\xC3\xA4\xEF\xBF\xBD"},
      {"\"\xC3\"", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto doc = Parse(c.text);
    // Ends the test at a text that fails to parse, since the checks after it read the first node.
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().text;
    EXPECT_EQ(doc->nodes[0].kind, Kind::String);
    EXPECT_EQ(doc->nodes[0].text, c.want) << c.text;
    EXPECT_EQ(Read(c.text)->String(), c.want) << c.text;
  }
}

TEST(JsonReader, KeysAreDecodedLikeStrings) {
  const auto doc = Parse(R"({"h\u006fur":"3","\u017fubject":"M"})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->nodes[1].text, "hour");
  // Node 2 is the first member's value, so the second key is node 3. U+017F is C5 BF in UTF-8 and
  // stays so: decoding does not fold a key to "subject", only KeyMatches treats the two as equal.
  EXPECT_EQ(doc->nodes[3].text, "\xC5\xBFubject");
  EXPECT_EQ(Walked(R"({"h\u006fur":"3","\u017fubject":"M"})"), "{<hour>:<3>,<\xC5\xBFubject>:<M>}");
}

// A walk past a value does not look inside it; these are the texts where skipping goes wrong
// when brackets, quotes or backslashes inside strings are taken for structure.
TEST(JsonReader, SkippedValuesEndWhereTheyEnd) {
  const Case cases[] = {
      {R"([{"a":"]}"},"b"])", "b"},
      {R"([["[",{"}":"\"]"}],"b"])", "b"},
      {R"([{"k\"":["\\"]},"b"])", "b"},
      {R"([-1.5e+3,"b"])", "b"},
      {R"([true,"b"])", "b"},
      {"[ null\t,\r\n\"b\" ]", "b"},
      {R"([{},"b"])", "b"},
      {R"([[],"b"])", "b"},
  };
  for (const auto& c : cases) {
    const auto top = Read(c.text);
    ASSERT_TRUE(top) << c.text;
    platform::json::Elements elements(*top);
    // The first element is taken but never looked into, so the next call has to find its end by
    // itself. In [{"a":"]}"},"b"] a count of brackets that ignored quotes would end the object
    // inside its string.
    ASSERT_TRUE(elements.Next()) << c.text;
    const auto second = elements.Next();
    ASSERT_TRUE(second) << c.text;
    EXPECT_EQ(second->String(), c.want) << c.text;
    EXPECT_FALSE(elements.Next()) << c.text;
  }
  // A number or literal that ends the text.
  EXPECT_EQ(Read(" 12e5")->Number(), "12e5");
  EXPECT_TRUE(Read("true")->Boolean());
  EXPECT_FALSE(Read("false")->Boolean());
}

TEST(JsonReader, KindNames) {
  EXPECT_EQ(platform::json::KindName(Kind::Null), "null");
  EXPECT_EQ(platform::json::KindName(Kind::Bool), "bool");
  EXPECT_EQ(platform::json::KindName(Kind::Number), "number");
  EXPECT_EQ(platform::json::KindName(Kind::String), "string");
  EXPECT_EQ(platform::json::KindName(Kind::Array), "array");
  EXPECT_EQ(platform::json::KindName(Kind::Object), "object");
}

// Matching ignores ASCII case and also takes the long s, U+017F, for an s. That letter is two
// bytes, so a matching key can be longer than its field: the long s spelling of "subject" has 8
// bytes against 7, and a comparison of lengths up front would reject it. Its first byte alone
// matches nothing.
TEST(JsonReader, KeyMatching) {
  struct KeyCase {
    // The key as a document would give it, already decoded; the field is the name looked for, in
    // lower case in all of these cases.
    std::string_view key;
    std::string_view field;
    bool matches;
  };
  const KeyCase cases[] = {
      {"hour", "hour", true},
      {"HOUR", "hour", true},
      {"Hour", "hour", true},
      {"hOuR", "hour", true},
      {"\xC5\xBFubject", "subject", true},
      {"\xC5\xBFUBJECT", "subject", true},
      {"cla\xC5\xBF\xC5\xBF", "class", true},
      {"access_token", "access_token", true},
      {"Access_Token", "access_token", true},
      {"hours", "hour", false},
      {"hou", "hour", false},
      {"", "hour", false},
      {"h our", "hour", false},
      {"\xC5\xBF", "t", false},
      {"\xC5", "s", false},
      // Only the long s folds; other look-alikes do not.
      {"\xE2\x84\xAA"
       "ey",
       "key", false},
      {"ro\xC3\xB6m", "room", false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyMatches(c.key, c.field), c.matches) << c.key << " / " << c.field;
}

}  // namespace
