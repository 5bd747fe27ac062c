/*
 * Pins the exact JSON of a login request, what the readers make of login, error and send answers,
 * and the state a new client starts with. Login and error answers are tested from tables, each row
 * pairing a body with its outcome, while the other tests call the functions directly. The readers
 * treat a wrong type differently: login and send answers fail with a text naming the member,
 * whereas an error body yields no error or an empty message. Error texts are compared whole, so
 * rewording one means changing the expectation here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>

#include "matrix-client/client.hpp"
#include "matrix-client/login.hpp"
#include "matrix-client/matrix-error.hpp"
#include "matrix-client/send.hpp"

namespace {

using namespace matrixclient;

// The whole text is compared, so key order counts as much as content. StoreCredentials is set to
// true, yet no key for it may show up in the request.
TEST(LoginRequest, KeysInOrderAndEmptyTextsLeftOut) {
  LoginRequest run;
  run.Type = "m.login.password";
  run.Identifier.Type = "m.id.user";
  run.Identifier.User = "bot";
  run.Password = "p<w>&\"";
  run.StoreCredentials = true;
  EXPECT_EQ(LoginRequestJson(run),
            R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"},)"
            R"("password":"p\u003cw\u003e\u0026\""})");

  // With only the two types set, password, token and device keys vanish, but the identifier object
  // stays with its own type.
  LoginRequest bare;
  bare.Type = "m.login.password";
  bare.Identifier.Type = "m.id.user";
  EXPECT_EQ(LoginRequestJson(bare), R"({"type":"m.login.password","identifier":{"type":"m.id.user"}})");

  // Filled by position, so reordering the members of LoginRequest or its identifier would put
  // these values under other keys. Each text has a distinct value, which makes such a swap
  // visible. The two trailing booleans leave no trace in the JSON.
  LoginRequest full{"t", {"it", "u", "m", "a", "c", "p"}, "pw", "tok", "dev", "name", true, true};
  EXPECT_EQ(LoginRequestJson(full),
            R"({"type":"t","identifier":{"type":"it","user":"u","medium":"m","address":"a","country":"c","phone":"p"},)"
            R"("password":"pw","token":"tok","device_id":"dev","initial_device_display_name":"name"})");
}

// One login body with its outcome. An empty error means the body must read successfully; otherwise
// only the error text is compared and answer is left as {}.
struct LoginAnswerCase {
  std::string name;
  std::string body;
  LoginAnswer answer;  // when error is empty
  std::string error;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoginAnswerCase& c, std::ostream* os) { *os << c.name; }


class LoginAnswerReading : public testing::TestWithParam<LoginAnswerCase> {};

// Compares the answer member by member, so a failure shows which one differs. A member added to
// LoginAnswer is not covered until it gets a line here.
TEST_P(LoginAnswerReading, TypesChecked) {
  const LoginAnswerCase& c = GetParam();
  auto answer = ReadLoginAnswer(c.body);
  if (!c.error.empty()) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, c.error);
    return;
  }
  // Has to be an ASSERT: the lines below dereference the answer, which holds no value after a
  // failure.
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->AccessToken, c.answer.AccessToken);
  EXPECT_EQ(answer->DeviceId, c.answer.DeviceId);
  EXPECT_EQ(answer->UserId, c.answer.UserId);
  EXPECT_EQ(answer->WellKnown.Homeserver.BaseUrl, c.answer.WellKnown.Homeserver.BaseUrl);
  EXPECT_EQ(answer->WellKnown.IdentityServer.BaseUrl, c.answer.WellKnown.IdentityServer.BaseUrl);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoginAnswerReading,
    testing::Values(
        LoginAnswerCase{"Complete",
                        R"({"user_id":"@bot:hs","access_token":"tok","device_id":"DEV","home_server":"hs",)"
                        R"("well_known":{"m.homeserver":{"base_url":"https://hs/"},)"
                        R"("m.identity_server":{"base_url":"https://id/","x":1}}})",
                        {"tok", "DEV", "@bot:hs", {{"https://hs/"}, {"https://id/"}}},
                        ""},
        LoginAnswerCase{"MissingKeysStayEmpty", R"({"user_id":"@bot:hs"})", {"", "", "@bot:hs", {}}, ""},
        LoginAnswerCase{"NullsStayEmpty",
                        R"({"access_token":null,"device_id":null,"user_id":null,"well_known":null})", {}, ""},
        LoginAnswerCase{"NullInsideWellKnown", R"({"well_known":{"m.homeserver":null,"m.identity_server":{"base_url":null}}})",
                        {}, ""},
        // Keys are compared byte for byte: another case, or a long s, names another key.
        LoginAnswerCase{"KeysInOtherCaseIgnored", R"({"Access_Token":"tok","DEVICE_ID":"D","User_Id":"u"})", {}, ""},
        LoginAnswerCase{"KeysInCapitalsIgnored", R"({"ACCESS_TOKEN":"tok"})", {}, ""},
        LoginAnswerCase{"LongSIsNoS", R"({"acce\u017f\u017f_token":"tok"})", {}, ""},
        LoginAnswerCase{"OtherCaseNotTypeChecked", R"({"access_token":"tok","Access_Token":5,"WELL_KNOWN":"x"})",
                        {"tok", "", "", {}}, ""},
        LoginAnswerCase{"OtherCaseInsideWellKnown",
                        R"({"well_known":{"M.HOMESERVER":1,"m.homeserver":{"BASE_URL":1,"base_url":"https://hs/"},)"
                        R"("m.identity_server":{"Base_Url":"https://id/"}}})",
                        {"", "", "", {{"https://hs/"}, {}}}, ""},
        LoginAnswerCase{"LastOfRepeatedKeyWins", R"({"access_token":"a","access_token":"b"})", {"b", "", "", {}}, ""},
        LoginAnswerCase{"LaterNullKeepsTheValue",
                        R"({"access_token":"a","device_id":"D","user_id":"u","access_token":null,"device_id":null,)"
                        R"("user_id":null,"well_known":{"m.homeserver":{"base_url":"https://hs/"}},"well_known":null})",
                        {"a", "D", "u", {{"https://hs/"}, {}}}, ""},
        LoginAnswerCase{"LaterWellKnownSetsOnlyItsKeys",
                        R"({"well_known":{"m.homeserver":{"base_url":"https://a/"},)"
                        R"("m.identity_server":{"base_url":"https://i/"}},)"
                        R"("well_known":{"m.homeserver":{"base_url":"https://b/"},)"
                        R"("m.identity_server":{"base_url":null}}})",
                        {"", "", "", {{"https://b/"}, {"https://i/"}}}, ""},
        LoginAnswerCase{"OtherKeysIgnoredWhateverTheirType", R"({"expires_in_ms":5,"refresh_token":[1]})", {}, ""},
        LoginAnswerCase{"NumberToken", R"({"access_token":5})", {},
                        R"(cannot unmarshal number into "access_token" of type string)"},
        LoginAnswerCase{"BoolUserId", R"({"user_id":true})", {}, R"(cannot unmarshal bool into "user_id" of type string)"},
        LoginAnswerCase{"ObjectDeviceId", R"({"device_id":{}})", {},
                        R"(cannot unmarshal object into "device_id" of type string)"},
        LoginAnswerCase{"StringWellKnown", R"({"access_token":"tok","well_known":"x"})", {},
                        R"(cannot unmarshal string into "well_known" of type object)"},
        LoginAnswerCase{"ArrayHomeserverInformation", R"({"well_known":{"m.homeserver":[]}})", {},
                        R"(cannot unmarshal array into "well_known.m.homeserver" of type object)"},
        LoginAnswerCase{"NumberBaseUrl", R"({"well_known":{"m.identity_server":{"base_url":1}}})", {},
                        R"(cannot unmarshal number into "well_known.m.identity_server.base_url" of type string)"},
        LoginAnswerCase{"Null", "null", {}, "login answer is null"},
        LoginAnswerCase{"Array", "[]", {}, "cannot unmarshal array into login answer of type object"},
        LoginAnswerCase{"String", R"("tok")", {}, "cannot unmarshal string into login answer of type object"}),
    [](const auto& info) { return info.param.name; });

// The text comes from the JSON reader, so this test asks only that there is one. Sharing the suite
// name with the fixture above does no harm, because the parameterized tests run under the name
// Answers/LoginAnswerReading.
TEST(LoginAnswerReading, NotJsonGivesTheReadersText) {
  auto answer = ReadLoginAnswer("<html>");
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().text.empty());
}

// A body and what ReadMatrixError must find in it: the errcode first, the message second. No value
// means that the body must not count as a Matrix error at all.
struct MatrixErrorCase {
  std::string body;
  std::optional<std::pair<std::string, std::string>> error;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MatrixErrorCase& c, std::ostream* os) { *os << c.body; }


class MatrixErrorReading : public testing::TestWithParam<MatrixErrorCase> {};

TEST_P(MatrixErrorReading, OnlyWithNonEmptyStringCode) {
  const auto error = ReadMatrixError(GetParam().body);
  // Stops the test when only one side has a value, so that the comparisons below can dereference
  // both once the early return has passed.
  ASSERT_EQ(error.has_value(), GetParam().error.has_value());
  if (!error) return;
  EXPECT_EQ(error->ErrCode, GetParam().error->first);
  EXPECT_EQ(error->Err, GetParam().error->second);
}

// The errcode decides: without a non-empty string there, the result is empty even if a message is
// present. The message is optional, and one of another type becomes empty. Repeated keys follow
// from this: after "M_A" an errcode of 5 or "" wipes the code and gives no error, a null keeps
// "M_A", and a string following a 5 restores it. There is no name generator, so the tests are
// numbered by position and a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MatrixErrorReading,
    testing::Values(MatrixErrorCase{R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})",
                                    std::pair<std::string, std::string>{"M_FORBIDDEN", "Invalid password"}},
                    MatrixErrorCase{R"({"errcode":"M_UNKNOWN"})", std::pair<std::string, std::string>{"M_UNKNOWN", ""}},
                    MatrixErrorCase{R"({"errcode":"M_UNKNOWN","error":42})",
                                    std::pair<std::string, std::string>{"M_UNKNOWN", ""}},
                    MatrixErrorCase{R"({"errcode":"","error":"x"})", std::nullopt},
                    MatrixErrorCase{R"({"errcode":403,"error":"x"})", std::nullopt},
                    MatrixErrorCase{R"({"errcode":null})", std::nullopt},
                    MatrixErrorCase{R"({"error":"x"})", std::nullopt},
                    MatrixErrorCase{R"(["M_FORBIDDEN"])", std::nullopt},
                    MatrixErrorCase{"<html><body>502 Bad Gateway</body></html>", std::nullopt},
                    MatrixErrorCase{"", std::nullopt},
                    // Keys are compared byte for byte.
                    MatrixErrorCase{R"({"ERRCODE":"M_FORBIDDEN","error":"x"})", std::nullopt},
                    MatrixErrorCase{R"({"Errcode":"M_FORBIDDEN"})", std::nullopt},
                    MatrixErrorCase{R"({"errcode":"M_FORBIDDEN","Error":"x"})",
                                    std::pair<std::string, std::string>{"M_FORBIDDEN", ""}},
                    MatrixErrorCase{R"({"errcode":"M_FORBIDDEN","error":"x","ERRCODE":"M_OTHER","ERROR":"y"})",
                                    std::pair<std::string, std::string>{"M_FORBIDDEN", "x"}},
                    // A repeated key ends with its last value.
                    MatrixErrorCase{R"({"errcode":"M_A","error":"x","errcode":"M_B","error":1})",
                                    std::pair<std::string, std::string>{"M_B", ""}},
                    // A later null leaves the earlier value, as in every record.
                    MatrixErrorCase{R"({"errcode":"M_X","error":"m","errcode":null})",
                                    std::pair<std::string, std::string>{"M_X", "m"}},
                    MatrixErrorCase{R"({"errcode":"M_X","error":"m","error":null})",
                                    std::pair<std::string, std::string>{"M_X", "m"}},
                    MatrixErrorCase{R"({"errcode":null,"errcode":"M_X","errcode":null})",
                                    std::pair<std::string, std::string>{"M_X", ""}},
                    MatrixErrorCase{R"({"errcode":"M_A","errcode":""})", std::nullopt},
                    MatrixErrorCase{R"({"errcode":"M_A","errcode":5})", std::nullopt},
                    MatrixErrorCase{R"({"errcode":5,"errcode":"M_A"})",
                                    std::pair<std::string, std::string>{"M_A", ""}}));

// A missing event_id, an empty object and a null answer all succeed with an empty EventId, so
// success alone does not prove that an ID was received. This differs from the login answer, where
// a top-level null is an error.
TEST(SendAnswerReading, EventIdOptionalButTyped) {
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":"$ev"})").value().EventId, "$ev");
  EXPECT_EQ(ReadSendAnswer(R"({})").value().EventId, "");
  EXPECT_EQ(ReadSendAnswer("null").value().EventId, "");
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":1})").error().text, R"(cannot unmarshal number into "event_id" of type string)");
  EXPECT_EQ(ReadSendAnswer("[]").error().text, "cannot unmarshal array into send answer of type object");
  // Text that is not JSON must fail; the wording is left open here.
  EXPECT_FALSE(ReadSendAnswer("ok"));
  // Keys are compared byte for byte.
  EXPECT_EQ(ReadSendAnswer(R"({"Event_Id":1,"EVENT_ID":"$x"})").value().EventId, "");
  // The differently cased key neither supplies the value nor gets in the way of the exact key
  // after it.
  EXPECT_EQ(ReadSendAnswer(R"({"EVENT_ID":"$x","event_id":"$ev"})").value().EventId, "$ev");
  // A repeated key: the later string wins, a later null leaves the earlier value.
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":"$a","event_id":"$b"})").value().EventId, "$b");
  EXPECT_EQ(ReadSendAnswer(R"({"event_id":"$a","event_id":null})").value().EventId, "$a");
}

// The ID has three parts joined by underscores: a fixed word, a number of nineteen digits that
// does not start with zero, and the client's counter. The calls share one client and depend on
// their order, since each raises the counter.
TEST(TransactionId, WordTimeAndCounterAfterIncrement) {
  auto client = NewClient("https://example.org", "", "");
  ASSERT_TRUE(client) << client.error().text;
  const std::regex form("quorvel_[1-9][0-9]{18}_([0-9]+)");
  // The match keeps iterators into the string it was run on. The IDs are therefore held in named
  // locals, as regex_match does not accept a temporary string together with a match object.
  std::smatch match;
  const std::string first = NewTransactionId(*client);
  ASSERT_TRUE(std::regex_match(first, match, form)) << first;
  // The counter starts at 0 and is raised before it is written, so the first ID ends in 1.
  EXPECT_EQ(match[1], "1");
  const std::string second = NewTransactionId(*client);
  ASSERT_TRUE(std::regex_match(second, match, form)) << second;
  EXPECT_EQ(match[1], "2");

  // The counter is a signed 32-bit integer: it wraps, it does not overflow.
  client->TxnCounter = std::numeric_limits<std::int32_t>::max();
  // From 2147483647 the next value is -2147483648. Only the ending is checked, because the pattern
  // above allows digits alone in the last part and would reject the minus sign.
  EXPECT_THAT(NewTransactionId(*client), testing::EndsWith("_-2147483648"));
}

// The user ID and token are kept as given, while the device ID starts empty and the counter at 0.
TEST(NewClient, HoldsWhatItWasGiven) {
  auto client = NewClient("example.org", "@bot:example.org", "tok");
  ASSERT_TRUE(client) << client.error().text;
  // The address was given without a scheme, so https is what NewClient fills in.
  EXPECT_EQ(client->HomeserverUrl.scheme, "https");
  EXPECT_EQ(client->HomeserverUrl.host, "example.org");
  EXPECT_EQ(client->UserId, "@bot:example.org");
  EXPECT_EQ(client->AccessToken, "tok");
  EXPECT_EQ(client->DeviceId, "");
  // Adjacent literals are joined by the compiler, so QUORVEL_VERSION must be defined as a string
  // literal for this to build.
  EXPECT_EQ(client->UserAgent, "quorvel-bot/" QUORVEL_VERSION);
  EXPECT_EQ(client->TxnCounter, 0);

  // A space in the host makes NewClient fail, and the error quotes the address as it was given.
  EXPECT_EQ(NewClient("http://a b/", "", "").error().text, R"(parse "http://a b/": invalid character " " in host name)");
}

}  // namespace
