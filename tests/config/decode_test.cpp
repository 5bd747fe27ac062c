/*
 * Checks DecodeConfig, which turns YAML text into the four texts of a Bot or into an error text.
 * Accepted documents are compared field by field. Rejected ones come in two kinds that share
 * ErrorCase: mismatches, where well-formed YAML has the wrong shape and the whole text is
 * compared, and syntax errors, where the start is enough. The closing tests build input that is
 * deeply nested or would be huge if its aliases were expanded, and expect the same outcomes as for
 * small documents.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "modules/config/config.hpp"

namespace {

using config::Bot;
using config::DecodeConfig;

// One accepted document. want is filled by position, in the order homeserver URL, user, password,
// room ID, whatever the order of the keys in yaml; a plain {} leaves the members of Bot at their
// defaults.
struct ValueCase {
  const char* name;
  std::string yaml;
  Bot want;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase. Failure output then shows the case name instead of the raw parameter.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class DecodeValues : public testing::TestWithParam<ValueCase> {};

TEST_P(DecodeValues, GivesTheFourTexts) {
  const ValueCase& c = GetParam();
  auto got = DecodeConfig(c.yaml);
  // ASSERT leaves the test on an error, since got-> below needs a value. The message is evaluated
  // only when the check fails, so error() is not called on a success.
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->Bot.HomeserverUrl, c.want.HomeserverUrl);
  EXPECT_EQ(got->Bot.User, c.want.User);
  EXPECT_EQ(got->Bot.Password, c.want.Password);
  EXPECT_EQ(got->Bot.RoomId, c.want.RoomId);
}

// Writes a byte order mark and then each 16-bit unit as two bytes. For U+00FC high is 0x00 and low
// is 0xFC, so little-endian gives FC 00 and big-endian 00 FC.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  // Neither mark holds a zero byte, so building the string from a C literal loses nothing; the
  // zero bytes of the text itself are appended one char at a time.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// Literals are split after a hex escape when the next character is a hex digit, which would
// otherwise be read as part of the escape. In LaterBotSetsOnlyItsKeys user a survives from the
// first bot, password goes from b to c and room_id is added, whereas a later null bot clears all
// four. Quoting decides between null and text: ~ gives an empty field, '~' the character itself.
// In Folding a single line break becomes a space and a blank line becomes a line feed, so f1 and
// f2 join while f3 stays apart.
const ValueCase kValueCases[] = {
    {"TypicalFile",
     "bot:\n  homeserver_url: https://matrix.example.org\n  user: vertretung\n  password: 'geheim'\n"
     "  room_id: \"!abcdef:example.org\"\n",
     {"https://matrix.example.org", "vertretung", "geheim", "!abcdef:example.org"}},

    // Nothing is resolved to numbers, booleans or dates.
    {"NumbersStayText", "bot:\n  user: 0042\n  password: 007\n  homeserver_url: 1e3\n  room_id: 0x1F\n",
     {"1e3", "0042", "007", "0x1F"}},
    {"BooleansAndDatesStayText",
     "bot:\n  user: 12345\n  password: yes\n  homeserver_url: 2001-01-01\n  room_id: true\n",
     {"2001-01-01", "12345", "yes", "true"}},
    {"QuotingAndEscapes",
     "bot:\n  user: \"a\\tb\\u00fc\\x41\"\n  password: 'it''s'\n  homeserver_url: \"x\\\"y\"\n  room_id: 'a\\n'\n",
     {"x\"y", "a\tb\xC3\xBC" "A", "it's", "a\\n"}},
    {"Folding",
     "bot:\n  user: plain\n    continued\n  password: |\n    l1\n    l2\n  room_id: >\n    f1\n    f2\n\n    f3\n"
     "  homeserver_url: \"q1\n    q2\"\n",
     {"q1 q2", "plain continued", "l1\nl2\n", "f1 f2\nf3\n"}},

    // Null forms of YAML 1.1, unquoted only.
    {"NullForms", "bot:\n  homeserver_url:\n  user: ~\n  password: null\n  room_id: Null\n", {"", "", "", ""}},
    {"NullUpperCase", "bot:\n  user: NULL\n  password: x\n", {"", "", "x", ""}},
    {"QuotedNullIsText", "bot:\n  user: \"null\"\n  password: '~'\n  room_id: nULL\n  homeserver_url: \"\"\n",
     {"", "null", "~", "nULL"}},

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
    {"LaterBotSetsOnlyItsKeys", "bot:\n  user: a\n  password: b\nbot:\n  password: c\n  room_id: d\n",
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
    {"DirectivesAllowed", "%YAML 1.1\n---\nbot: {user: a}\n", {"", "a", "", ""}},

    {"Utf8Bom", "\xEF\xBB\xBF" "bot:\n  user: \xC3\xBC\n", {"", "\xC3\xBC", "", ""}},
    {"Utf16LittleEndian", Utf16(u"bot:\n  user: \u00FCx\n  room_id: \"!r:x\"\n", false),
     {"", "\xC3\xBCx", "", "!r:x"}},
    {"Utf16BigEndian", Utf16(u"bot:\n  user: \u00FCx\n  room_id: \"!r:x\"\n", true), {"", "\xC3\xBCx", "", "!r:x"}},

    // An alias stands for its anchored node, as a key as well as a value.
    {"AliasAsValue", "base: &pw geheim\nbot:\n  password: *pw\n  user: *pw\n", {"", "geheim", "geheim", ""}},
    {"AliasAsKey", "keys: [&u user]\nbot:\n  *u : a\n", {"", "a", "", ""}},
    {"AliasAsBot", "common: &c {user: a, password: b}\nbot: *c\n", {"", "a", "b", ""}},
};

// The row's name becomes part of the test name, so googletest requires it to be unique within the
// table and made of ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Config, DecodeValues, testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Serves both error suites; the suite decides, by equality or by prefix, how strictly want is
// compared.
struct ErrorCase {
  const char* name;
  std::string yaml;
  std::string want;  // the whole text for mismatches, the start for syntax errors
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class DecodeMismatches : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeMismatches, ReportsEveryMismatch) {
  const ErrorCase& c = GetParam();
  auto got = DecodeConfig(c.yaml);
  ASSERT_FALSE(got.has_value());
  // The exact comparison also pins the number and order of the mismatches and the heading above
  // them.
  EXPECT_EQ(got.error().text, c.want);
}

const ErrorCase kMismatchCases[] = {
    {"RootSequence", "- bot\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into config.Config"},
    {"RootScalar", "\n\nbot\n", "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str into config.Config"},
    {"RootQuotedEmpty", "\"\"", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Config"},
    {"RootTaggedScalar", "!!int 3", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int into config.Config"},
    {"BotScalar", "bot: abc\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Bot"},
    {"BotQuotedEmpty", "bot: ''\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str into config.Bot"},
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
  // A case may stop at the line number, as TabAfterSpaces does, and leave the rest of the message
  // open.
  EXPECT_TRUE(got.error().text.starts_with(c.want)) << got.error().text;
}

const ErrorCase kSyntaxCases[] = {
    {"TabIndentation", "bot:\n\tuser: a\n", "yaml: line 2: found character that cannot start any token"},
    {"TabAfterSpaces", "bot:\n  user: a\n  \tpassword: b\n", "yaml: line 3: "},
    {"BadIndentation", "bot:\n  user: a\n password: b\n", "yaml: line 3: did not find expected key"},
    {"UnclosedQuote", "bot:\n  user: \"abc\n  password: x\n", "yaml: line 4: found unexpected end of stream"},
    {"UnclosedFlow", "bot: {user: a\n", "yaml: line 2: "},
    {"UndefinedAlias", "bot:\n  user: *nothing\n", "yaml: line 2: found undefined alias"},
    {"InvalidUtf8", "bot:\n  user: a\xFF\n", "yaml: invalid leading UTF-8 octet at byte offset 14"},
    {"UnknownYamlVersion", "%YAML 2.0\n---\nbot: {}\n", "yaml: line 1: "},
    // A syntax error fails at once, before any mismatch is reported.
    {"SyntaxErrorBeatsMismatch", "bot: [a]\nx: \"open\n", "yaml: line 3: found unexpected end of stream"},
};

INSTANTIATE_TEST_SUITE_P(Config, DecodeSyntaxErrors, testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nine levels of nine aliases: a billion strings if expanded.
std::string AliasBomb(std::string_view botLine) {
  // This has to stay the first line of the text, because an expected error names the line where a
  // is anchored.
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

  // z is an unknown key, so even an alias to the topmost level is skipped and decoding succeeds.
  got = DecodeConfig(AliasBomb("bot: {password: p}\nz: *j\n"));
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->Bot.Password, "p");
}

TEST(DecodeResources, AliasBombAsBot) {
  auto got = DecodeConfig(AliasBomb("bot: *j\n"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "yaml: unmarshal errors:\n  line 10: cannot unmarshal !!seq into config.Bot");
}

TEST(DecodeResources, DeepFlowNestingUnderUnknownKey) {
  // Deep enough that code recursing once per level would risk exhausting the stack.
  constexpr std::size_t kDepth = 100000;
  // The brackets balance, so the text is valid YAML, and the bot after them shows that decoding
  // went on past the skipped value.
  const std::string text = "deep: " + std::string(kDepth, '[') + std::string(kDepth, ']') + "\nbot: {user: u}\n";
  auto got = DecodeConfig(text);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->Bot.User, "u");
}

}  // namespace
