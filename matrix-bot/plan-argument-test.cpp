#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "platform/base64/base64.hpp"

namespace {

using matrixbot::Base64DecodeAndUnmarshal;
using matrixbot::Representation;

using platform::base64::Encode;

using Field = std::string Representation::*;

// A record with the given fields set and all others empty.
Representation With(std::initializer_list<std::pair<Field, std::string_view>> values) {
  Representation entity;
  for (const auto& [field, value] : values) entity.*field = value;
  return entity;
}

struct Good {
  std::string_view json;
  std::vector<Representation> want;
};

TEST(PlanArgument, Records) {
  const Representation full{"3", "7b", "KL", "MZ", "Mathe", "A12", "Aufgaben"};
  const Good cases[] = {
      {"[]", {}},
      {" \n[ ]\t", {}},
      {"null", {}},
      {"[{}]", {Representation{}}},
      {"[null]", {Representation{}}},
      {"[null,{},null]", {Representation{}, Representation{}, Representation{}}},
      {R"([{"hour":"3","class":"7b","representative":"KL","teacher":"MZ","subject":"Mathe","room":"A12","note":"Aufgaben"}])",
       {full}},
      {R"([{"note":"Aufgaben","room":"A12","subject":"Mathe","teacher":"MZ","representative":"KL","class":"7b","hour":"3"},
           {"hour":"1"}, {"hour":"1"}])",
       {full, With({{&Representation::Hour, "1"}}), With({{&Representation::Hour, "1"}})}},
      // Keys compared without ASCII case, the long s standing for s, escapes decoded first.
      {R"([{"HOUR":"3","Class":"7b","REPRESENTATIVE":"KL","tEACHER":"MZ","\u017fubject":"Mathe","Room":"A12","nOtE":"Aufgaben"}])",
       {full}},
      {"[{\"\xC5\xBF"
       "UBJECT\":\"Mathe\",\"cla\xC5\xBF\xC5\xBF\":\"7b\",\"h\\u006fur\":\"3\"}]",
       {With({{&Representation::Hour, "3"}, {&Representation::Class, "7b"}, {&Representation::Subject, "Mathe"}})}},
      // Unknown keys are skipped with their values, whatever their kind.
      {R"([{"date":"2024-05-06","hour":"3","n":1e400,"b":true,"z":null,"o":{"hour":5,"l":[1,[2],{}]},"a":[{"hour":1}],
            "hours":7,"h our":false}])",
       {With({{&Representation::Hour, "3"}})}},
      // The later string wins; a later null keeps the earlier string.
      {R"([{"hour":"1","hour":"2"}])", {With({{&Representation::Hour, "2"}})}},
      {R"([{"hour":"1","Hour":"2","HOUR":"3"}])", {With({{&Representation::Hour, "3"}})}},
      {R"([{"hour":"1","hour":null}])", {With({{&Representation::Hour, "1"}})}},
      {R"([{"hour":null,"hour":"1"}])", {With({{&Representation::Hour, "1"}})}},
      // Values pass unchanged, apart from escapes and the repair of invalid UTF-8.
      {R"([{"note":" <b>Raum</b> & Flur\n ","room":"A\u00e4\ud83d\ude00\ud800"}])",
       {With({{&Representation::Room, "A\xC3\xA4\xF0\x9F\x98\x80\xEF\xBF\xBD"},
              {&Representation::Note, " <b>Raum</b> & Flur\n "}})}},
      {"[{\"class\":\"7\xFF\xE2\x82\",\"hour\":\"\"}]",
       {With({{&Representation::Class, "7\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}})}},
  };
  for (const auto& c : cases) {
    const auto got = Base64DecodeAndUnmarshal(Encode(c.json));
    ASSERT_TRUE(got) << c.json << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.json;
  }
}

TEST(PlanArgument, WrappedBase64) {
  const std::string encoded = Encode(R"([{"hour":"3","class":"7b"},{"room":"A12"}])");
  const std::vector<Representation> want{With({{&Representation::Hour, "3"}, {&Representation::Class, "7b"}}),
                                         With({{&Representation::Room, "A12"}})};
  std::string lf;
  std::string crlf;
  for (std::size_t i = 0; i < encoded.size(); i += 10) {
    lf += encoded.substr(i, 10) + "\n";
    crlf += encoded.substr(i, 10) + "\r\n";
  }
  EXPECT_EQ(Base64DecodeAndUnmarshal(lf), want);
  EXPECT_EQ(Base64DecodeAndUnmarshal(crlf), want);

  std::string blank = encoded;
  blank.insert(8, " ");
  EXPECT_EQ(Base64DecodeAndUnmarshal(blank).error().text, "illegal base64 data at input byte 8");
}

struct Bad {
  std::string_view argument;  // base64, as passed on the command line
  std::string_view error;
};

TEST(PlanArgument, Base64Errors) {
  const Bad cases[] = {
      {"--", "illegal base64 data at input byte 0"},
      {"- ", "illegal base64 data at input byte 0"},
      {"-\n", "illegal base64 data at input byte 0"},
      {"=", "illegal base64 data at input byte 0"},
      {"W10", "illegal base64 data at input byte 0"},
      {"W3siaG91ciI6IjMifV0", "illegal base64 data at input byte 16"},
      // URL-safe alphabet: "[{\"note\":\"??>\"}]".
      {"W3sibm90ZSI6Ij8_PiJ9XQ==", "illegal base64 data at input byte 15"},
      {"W3sibm90ZSI6Ij8-PiJ9XQ==", "illegal base64 data at input byte 15"},
  };
  for (const auto& c : cases) {
    const auto got = Base64DecodeAndUnmarshal(c.argument);
    ASSERT_FALSE(got) << c.argument;
    EXPECT_EQ(got.error().text, c.error) << c.argument;
  }
  // The same record in the standard alphabet.
  EXPECT_EQ(Base64DecodeAndUnmarshal("W3sibm90ZSI6Ij8/PiJ9XQ=="), std::vector{With({{&Representation::Note, "?\?>"}})});
}

TEST(PlanArgument, SyntaxErrors) {
  const Bad cases[] = {
      {"", "unexpected end of JSON input"},
      {"  \n", "unexpected end of JSON input"},
      {"[{\"hour\":\"3\"}", "unexpected end of JSON input"},
      {"[] []", "invalid character '[' after top-level value at input byte 3"},
      {"[{\"hour\":\"3\"}]x", "invalid character 'x' after top-level value at input byte 14"},
      // The whole text is checked before any record: a mismatch ahead of a syntax error is not reported.
      {"[{\"hour\":3}] 1", "invalid character '1' after top-level value at input byte 13"},
      {"[{\"hour\":3},]", "invalid character ']' looking for beginning of value at input byte 12"},
  };
  for (const auto& c : cases) {
    const auto got = Base64DecodeAndUnmarshal(Encode(c.argument));
    ASSERT_FALSE(got) << c.argument;
    EXPECT_EQ(got.error().text, c.error) << c.argument;
  }
}

TEST(PlanArgument, TypeMismatches) {
  const Bad cases[] = {
      {"{}", "json: cannot unmarshal object into value of type []Representation"},
      {R"({"hour":"3"})", "json: cannot unmarshal object into value of type []Representation"},
      {R"("[]")", "json: cannot unmarshal string into value of type []Representation"},
      {"3", "json: cannot unmarshal number into value of type []Representation"},
      {"false", "json: cannot unmarshal bool into value of type []Representation"},
      {"[[]]", "json: cannot unmarshal array into value of type Representation"},
      {R"(["x"])", "json: cannot unmarshal string into value of type Representation"},
      {"[1]", "json: cannot unmarshal number into value of type Representation"},
      {"[true]", "json: cannot unmarshal bool into value of type Representation"},
      {R"([{"hour":3}])", "json: cannot unmarshal number into field Representation.hour of type string"},
      {R"([{"Room":true}])", "json: cannot unmarshal bool into field Representation.room of type string"},
      {R"([{"note":["a"]}])", "json: cannot unmarshal array into field Representation.note of type string"},
      {R"([{"class":{"a":"b"}}])", "json: cannot unmarshal object into field Representation.class of type string"},
      {R"([{"\u017fubject":1e400}])", "json: cannot unmarshal number into field Representation.subject of type string"},
      // Reading stops at the first mismatch, which is the one reported.
      {R"([{"hour":"1","room":false,"teacher":2},[],{"note":{}}])",
       "json: cannot unmarshal bool into field Representation.room of type string"},
      {R"([{"hour":"1"},"x",{"teacher":2}])", "json: cannot unmarshal string into value of type Representation"},
      {R"([{"hour":"1"},{"hour":"2","teacher":{}},"x"])",
       "json: cannot unmarshal object into field Representation.teacher of type string"},
  };
  for (const auto& c : cases) {
    const auto got = Base64DecodeAndUnmarshal(Encode(c.argument));
    ASSERT_FALSE(got) << c.argument;
    EXPECT_EQ(got.error().text, c.error) << c.argument;
  }
}

TEST(PlanArgument, ManyRecords) {
  std::string json = "[";
  std::vector<Representation> want;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    if (i != 0) json += ',';
    json += R"({"hour":")" + n + R"(","class":"7b","representative":"KL","teacher":"MZ","subject":"Mathe","room":"A)" +
            n + R"(","note":"-"})";
    want.push_back({n, "7b", "KL", "MZ", "Mathe", "A" + n, "-"});
  }
  json += ']';
  const auto got = Base64DecodeAndUnmarshal(Encode(json));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, want);
}

// The marker alone means no plan; anything else, even a text that starts with it, is decoded.
TEST(PlanArgument, MarkerIsNeverDecoded) {
  const auto none = matrixbot::DecodePlanArgument("-");
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(matrixbot::DecodePlanArgument("--").error().text, "illegal base64 data at input byte 0");
  EXPECT_EQ(matrixbot::DecodePlanArgument("").error().text, "unexpected end of JSON input");
  EXPECT_EQ(matrixbot::DecodePlanArgument(Encode(R"([{"hour":"3"}])")),
            std::vector{With({{&Representation::Hour, "3"}})});
}

}  // namespace
