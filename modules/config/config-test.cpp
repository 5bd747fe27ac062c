#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "modules/config/config.hpp"

namespace {

using namespace std::string_literals;

using config::Bot;
using config::DecodeConfig;

struct ValueCase {
  const char* name;
  std::string yaml;
  Bot want;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class DecodeValues : public testing::TestWithParam<ValueCase> {};

TEST_P(DecodeValues, GivesTheFourTexts) {
  const ValueCase& c = GetParam();
  auto got = DecodeConfig(c.yaml);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->Bot.HomeserverUrl, c.want.HomeserverUrl);
  EXPECT_EQ(got->Bot.User, c.want.User);
  EXPECT_EQ(got->Bot.Password, c.want.Password);
  EXPECT_EQ(got->Bot.RoomId, c.want.RoomId);
}

std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

const ValueCase kValueCases[] = {
    {"TypicalFile",
     "bot:\n  homeserver_url: https://matrix.example.org\n  user: vertretung\n  password: 'geheim'\n"
     "  room_id: \"!abcdef:example.org\"\n",
     {"https://matrix.example.org", "vertretung", "geheim", "!abcdef:example.org"}},

    // Nothing is resolved to numbers, booleans or dates.
    {"NumbersStayText",
     "bot:\n  user: 0042\n  password: 007\n  homeserver_url: 1e3\n  room_id: 0x1F\n",
     {"1e3", "0042", "007", "0x1F"}},
    {"BooleansAndDatesStayText",
     "bot:\n  user: 12345\n  password: yes\n  homeserver_url: 2001-01-01\n  room_id: true\n",
     {"2001-01-01", "12345", "yes", "true"}},
    // "\/" is no escape in YAML 1.1, so only quoting that keeps the backslash can hold it.
    {"SlashAfterBackslash",
     "bot:\n  user: \"a\\\\/b\"\n  password: 'a\\/b'\n  room_id: a\\/b\n",
     {"", "a\\/b", "a\\/b", "a\\/b"}},
    {"QuotingAndEscapes",
     "bot:\n  user: \"a\\tb\\u00fc\\x41\"\n  password: 'it''s'\n  homeserver_url: \"x\\\"y\"\n  room_id: 'a\\n'\n",
     {"x\"y",
      "a\tb\xC3\xBC"
      "A",
      "it's", "a\\n"}},
    {"Folding",
     "bot:\n  user: plain\n    continued\n  password: |\n    l1\n    l2\n  room_id: >\n    f1\n    f2\n\n    f3\n"
     "  homeserver_url: \"q1\n    q2\"\n",
     {"q1 q2", "plain continued", "l1\nl2\n", "f1 f2\nf3\n"}},

    // Null forms of YAML 1.1, unquoted only.
    {"NullForms", "bot:\n  homeserver_url:\n  user: ~\n  password: null\n  room_id: Null\n", {"", "", "", ""}},
    {"NullUpperCase", "bot:\n  user: NULL\n  password: x\n", {"", "", "x", ""}},
    {"QuotedNullIsText",
     "bot:\n  user: \"null\"\n  password: '~'\n  room_id: nULL\n  homeserver_url: \"\"\n",
     {"", "null", "~", "nULL"}},
    // A tag, "!" included, makes the null words text; an empty value stays empty.
    {"TaggedNullWordsAreText",
     "bot:\n  password: !!str null\n  user: !!str ~\n  room_id: ! null\n  homeserver_url: !!str NULL\n",
     {"NULL", "~", "null", "null"}},
    {"TaggedEmptyValueIsEmpty", "bot:\n  user: !!str\n  password: !\n  room_id: !!str ''\n", {"", "", "", ""}},

    // An unquoted room ID is a tag on an empty value.
    {"UnquotedRoomIdIsEmpty", "bot:\n  user: u\n  room_id: !abc:example.org\n  password: p\n", {"", "u", "p", ""}},
    {"TagOnAValueKeepsTheText", "bot:\n  user: !!int 12\n  password: !local pw\n", {"", "12", "pw", ""}},
    {"HashStartsAComment", "bot:\n  user: #vertretung\n  password: a #b\n  room_id: a#b\n", {"", "", "a", "a#b"}},

    {"KeysMatchExactly", "Bot:\n  user: a\nbot:\n  User: b\n  Password: c\n  room_ID: d\n", {"", "", "", ""}},
    {"QuotedKeysMatch", "\"bot\":\n  'user': a\n", {"", "a", "", ""}},
    {"UnknownKeysSkippedWithTheirValues",
     "version: 2\nextra: {a: [1, {b: c}], user: x}\nbot:\n  user: u\n  device: {id: [1, 2]}\n  tags: [a, b]\n"
     "? [complex, key]\n: v\n",
     {"", "u", "", ""}},
    {"MergeKeyIsAnOrdinaryKey", "bot:\n  <<: {user: a}\n  password: p\n", {"", "", "p", ""}},

    {"LaterKeyWins", "bot:\n  room_id: \"!old:x\"\n  room_id: \"!new:x\"\n", {"", "", "", "!new:x"}},
    {"LaterBotSetsOnlyItsKeys",
     "bot:\n  user: a\n  password: b\nbot:\n  password: c\n  room_id: d\n",
     {"", "a", "c", "d"}},
    {"LaterEmptyBotEmptiesAll", "bot:\n  user: a\n  password: b\nbot:\n", {"", "", "", ""}},
    {"LaterNullBotEmptiesAll", "bot: {user: a}\nbot: ~\n", {"", "", "", ""}},
    {"TaggedEmptyBotIsNull", "bot: {user: a}\nbot: !x\n", {"", "", "", ""}},
    {"LaterFieldAfterNullBot", "bot: {user: a}\nbot: null\nbot: {password: p}\n", {"", "", "p", ""}},

    {"EmptyText", "", {}},
    {"BlankLines", "\n  \n\n", {}},
    {"CommentsOnly", "# nothing here\n\n   # still nothing\n", {}},
    {"EmptyDocument", "---\n", {}},
    {"EndedEmptyDocument", "---\n...\n", {}},
    {"NullDocument", "~\n", {}},
    {"NullWordDocument", "--- null\n", {}},
    {"EmptyBot", "bot:\n", {}},
    {"EmptyFlowMapping", "{}", {}},

    {"FirstDocumentOnly", "bot: {user: a}\n---\nbot: {user: b}\n", {"", "a", "", ""}},
    {"LaterDocumentNotRead", "bot:\n  user: a\n---\n]]] \"\t\n", {"", "a", "", ""}},
    // Nothing after the end of the first document is decoded, not even its encoding.
    {"LaterDocumentNotDecoded", "bot: {user: a}\n---\n\xFF\0\xC3"s, {"", "a", "", ""}},
    {"TextAfterEndMarkerNotDecoded", "bot: {user: a}\n... \xFF\n\0"s, {"", "a", "", ""}},
    {"Utf16LaterDocumentNotDecoded", Utf16(u"bot: {user: a}\n---\n", false) + "\x00\xDC"s, {"", "a", "", ""}},
    {"DirectivesAllowed", "%YAML 1.1\n---\nbot: {user: a}\n", {"", "a", "", ""}},

    {"Utf8Bom",
     "\xEF\xBB\xBF"
     "bot:\n  user: \xC3\xBC\n",
     {"", "\xC3\xBC", "", ""}},
    {"Utf16LittleEndian", Utf16(u"bot:\n  user: \u00FCx\n  room_id: \"!r:x\"\n", false), {"", "\xC3\xBCx", "", "!r:x"}},
    {"Utf16BigEndian", Utf16(u"bot:\n  user: \u00FCx\n  room_id: \"!r:x\"\n", true), {"", "\xC3\xBCx", "", "!r:x"}},

    // An alias stands for its anchored node, as a key as well as a value.
    {"AliasAsValue", "base: &pw geheim\nbot:\n  password: *pw\n  user: *pw\n", {"", "geheim", "geheim", ""}},
    {"AliasAsKey", "keys: [&u user]\nbot:\n  *u : a\n", {"", "a", "", ""}},
    {"AliasAsBot", "common: &c {user: a, password: b}\nbot: *c\n", {"", "a", "b", ""}},
    // An anchor may be given again; an alias stands for the latest node with that anchor.
    {"AnchorGivenAgain", "a: &x one\nb: &x two\nbot:\n  user: *x\n", {"", "two", "", ""}},
    {"AliasBeforeTheAnchorIsGivenAgain",
     "bot:\n  user: &x one\n  password: *x\n  room_id: &x two\n  homeserver_url: *x\n",
     {"two", "one", "one", "two"}},
    {"AnchorGivenAgainUnderIgnoredKeys", "x: [&a 1, &a 2]\ny: {k: &a 3}\nbot: {user: u}\n", {"", "u", "", ""}},
    // libyaml ends a tag before a comma, as YAML 1.2 does; YAML 1.1 runs it on through the comma,
    // and the file would not load (a known limit).
    {"UnquotedRoomIdInAFlowMapping", "bot: {room_id: !room:example.org, user: u}\n", {"", "u", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Config, DecodeValues, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string yaml;
  std::string want;  // the whole text
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class DecodeMismatches : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeMismatches, ReportsEveryMismatch) {
  const ErrorCase& c = GetParam();
  auto got = DecodeConfig(c.yaml);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, c.want);
}

const ErrorCase kMismatchCases[] = {
    {"RootSequence", "- bot\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into config.Config"},
    {"RootScalar", "\n\nbot\n", "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str into config.Config"},
    {"RootQuotedEmpty", "\"\"", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Config"},
    {"RootTaggedScalar", "!!int 3", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int into config.Config"},
    {"BotScalar", "bot: abc\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Bot"},
    {"BotQuotedEmpty", "bot: ''\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Bot"},
    {"BotTaggedNullWord", "bot: !!str null\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Bot"},
    {"BotNonSpecificTagNullWord", "bot: {user: a}\nbot: ! ~\n",
     "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str into config.Bot"},
    {"RootTaggedNullWord", "--- !!str null\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Config"},
    // An explicit string tag with no text is the empty string, not null.
    {"BotTaggedEmpty", "bot: {user: a}\nbot: !!str\n",
     "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str into config.Bot"},
    {"RootTaggedEmpty", "--- !!str\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Config"},
    {"BotSequence", "bot:\n  - homeserver_url: x\n",
     "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into config.Bot"},
    {"FieldCollections", "bot:\n  user: [a]\n  password:\n    a: b\n",
     "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into string\n"
     "  line 4: cannot unmarshal !!map into string"},
    {"GatheredOverTheWholeDocument", "x: 1\nbot:\n  - a\nbot:\n  room_id: {a: b}\n  user: ok\nbot: [1]\n",
     "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into config.Bot\n"
     "  line 5: cannot unmarshal !!map into string\n  line 7: cannot unmarshal !!seq into config.Bot"},
    // The line is where the anchored node stands.
    {"AliasToCollectionAsField", "list: &l [a, b]\nbot:\n  user: *l\n",
     "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
    {"AliasToOwnBot", "bot: &b {user: *b}\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
};

INSTANTIATE_TEST_SUITE_P(Config, DecodeMismatches, testing::ValuesIn(kMismatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DecodeSyntaxErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeSyntaxErrors, FailsWithTheLine) {
  const ErrorCase& c = GetParam();
  auto got = DecodeConfig(c.yaml);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, c.want);
}

const ErrorCase kSyntaxCases[] = {
    {"TabIndentation", "bot:\n\tuser: a\n",
     "yaml: line 2: found character that cannot start any token (while scanning for the next token)"},
    {"TabAfterSpaces", "bot:\n  user: a\n  \tpassword: b\n",
     "yaml: line 3: found a tab character that violates indentation (while scanning a plain scalar at line 2)"},
    {"BadIndentation", "bot:\n  user: a\n password: b\n",
     "yaml: line 3: did not find expected key (while parsing a block mapping at line 1)"},
    {"UnclosedQuote", "bot:\n  user: \"abc\n  password: x\n",
     "yaml: line 4: found unexpected end of stream (while scanning a quoted scalar at line 2)"},
    {"UnclosedFlow", "bot: {user: a\n",
     "yaml: line 2: did not find expected ',' or '}' (while parsing a flow mapping at line 1)"},
    {"UndefinedAlias", "bot:\n  user: *nothing\n", "yaml: line 2: found undefined alias"},
    {"InvalidUtf8", "bot:\n  user: a\xFF\n", "yaml: invalid leading UTF-8 octet at byte offset 14"},
    {"NulInTheFirstDocument", "bot:\n  user: a\0\n"s, "yaml: control characters are not allowed at byte offset 14"},
    {"UnknownEscape", "bot:\n  user: \"a\\qb\"\n",
     "yaml: line 2: found unknown escape character (while parsing a quoted scalar)"},
    // libyaml takes "\/" from YAML 1.2; YAML 1.1 has no such escape.
    {"SlashEscape", "bot:\n  user: \"a\\/b\"\n",
     "yaml: line 2: found unknown escape character (while parsing a quoted scalar)"},
    {"SlashEscapeOnALaterLine", "bot:\n  password: &p !!str # \"\\/\"\n    \"a\\\"\\\n    b\\/\"\n",
     "yaml: line 4: found unknown escape character (while parsing a quoted scalar at line 3)"},
    {"SlashEscapeUnderIgnoredKey", "x: {\"k\\/\": v}\nbot: {user: u}\n",
     "yaml: line 1: found unknown escape character (while parsing a quoted scalar)"},
    {"SlashEscapeInUtf16", Utf16(u"bot:\r\n  user: \"\u00FC\r\n  \\/\"\n", true),
     "yaml: line 3: found unknown escape character (while parsing a quoted scalar at line 2)"},
    // The same limit in a block: YAML 1.1 reads the tag "!abc,def:example.org" and an empty value.
    {"CommaInATag", "bot:\n  room_id: !abc,def:example.org\n",
     "yaml: line 2: did not find expected whitespace or line break (while scanning a tag)"},
    {"UnknownYamlVersion", "%YAML 2.0\n---\nbot: {}\n", "yaml: line 1: found incompatible YAML document"},
    // A syntax error fails at once, before any mismatch is reported.
    {"SyntaxErrorBeatsMismatch", "bot: [a]\nx: \"open\n",
     "yaml: line 3: found unexpected end of stream (while scanning a quoted scalar at line 2)"},
};

INSTANTIATE_TEST_SUITE_P(Config, DecodeSyntaxErrors, testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nine levels of nine aliases: a billion strings if expanded.
std::string AliasBomb(std::string_view botLine) {
  std::string text = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    const char below = static_cast<char>(level - 1);
    text += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) text += std::string(i > 0 ? ", *" : "*") + below;
    text += "]\n";
  }
  return text + std::string(botLine);
}

TEST(DecodeResources, AliasBombUnderUnknownKeys) {
  auto got = DecodeConfig(AliasBomb("bot:\n  user: *a\n  password: p\n"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string");

  got = DecodeConfig(AliasBomb("bot: {password: p}\nz: *j\n"));
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->Bot.Password, "p");
}

TEST(DecodeResources, AliasBombAsBot) {
  auto got = DecodeConfig(AliasBomb("bot: *j\n"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "yaml: unmarshal errors:\n  line 10: cannot unmarshal !!seq into config.Bot");
}

// A comment line of exactly n bytes, or nothing.
std::string CommentLine(std::size_t n) { return n == 0 ? "" : "#" + std::string(n - 2, 'x') + "\n"; }

// The reader must not decode ahead past the first document, wherever its end lies; the same
// byte inside the first document fails.
TEST(DecodeLaterDocuments, NeverDecodedWhereverTheyLie) {
  const std::string head = "bot:\n  user: a\n";
  for (const std::string marker : {"---\n", "...\n", "--- ", "... # "}) {
    for (const std::string& bad : {"\xFF"s, "\0"s, "\xED\xA0\x80"s, "\xC3"s}) {
      for (const std::size_t offset : {head.size() + marker.size(), std::size_t{16383}, std::size_t{16384},
                                       std::size_t{16385}, std::size_t{40000}}) {
        // The padding ends the first document or begins the next.
        for (const bool padFirst : {true, false}) {
          const std::string pad = CommentLine(offset - head.size() - marker.size());
          const std::string before = head + (padFirst ? pad : "");
          const std::string after = padFirst ? "" : pad;
          const std::string text = before + marker + after + bad + "\nbot: {user: b}\n";
          SCOPED_TRACE(testing::Message()
                       << "marker " << testing::PrintToString(marker) << ", byte " << testing::PrintToString(bad)
                       << " at " << offset << (padFirst ? ", padding before it" : ", padding after it"));
          ASSERT_EQ(text.find(bad, head.size()), offset);
          auto got = DecodeConfig(text);
          ASSERT_TRUE(got.has_value()) << got.error().text;
          EXPECT_EQ(got->Bot.User, "a");

          got = DecodeConfig(before + std::string(marker.size(), ' ') + after + bad);
          ASSERT_FALSE(got.has_value());
          EXPECT_TRUE(got.error().text.ends_with(" at byte offset " + std::to_string(offset))) << got.error().text;
        }
      }
    }
  }
}

TEST(DecodeResources, DeepFlowNestingUnderUnknownKey) {
  constexpr std::size_t kDepth = 100000;
  const std::string text = "deep: " + std::string(kDepth, '[') + std::string(kDepth, ']') + "\nbot: {user: u}\n";
  auto got = DecodeConfig(text);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->Bot.User, "u");
}

}  // namespace
