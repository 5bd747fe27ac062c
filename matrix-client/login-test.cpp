/*
 * Checks the password login at three levels: the JSON text of the request, the reading of the
 * answer, and what a whole Login leaves in the client. The first two call LoginRequestJson and
 * ReadLoginAnswer directly, without a server. The last runs against a local TestServer that
 * answers the POST with login data, then sends a message and looks at the second request to see
 * which URL and token the client now uses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "matrix-client/client.hpp"
#include "matrix-client/login.hpp"
#include "matrix-client/send.hpp"
#include "tests/support/test-client.hpp"
#include "tests/support/test-server.hpp"

namespace {

using namespace matrixclient;
using testing::StartsWith;
using testsupport::Answer;
using testsupport::Received;
using testsupport::TestServer;
using namespace testsupport;

TEST(LoginRequest, KeysInOrderAndEmptyTextsLeftOut) {
  LoginRequest run;
  run.Type = "m.login.password";
  run.Identifier.Type = "m.id.user";
  run.Identifier.User = "bot";
  run.Password = "p<w>&\"";
  run.StoreCredentials = true;
  EXPECT_EQ(LoginRequestJson(run), R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"},)"
                                   R"("password":"p\u003cw\u003e\u0026\""})");

  // Without a user, the identifier object is still written, holding just its type.
  LoginRequest bare;
  bare.Type = "m.login.password";
  bare.Identifier.Type = "m.id.user";
  EXPECT_EQ(LoginRequestJson(bare), R"({"type":"m.login.password","identifier":{"type":"m.id.user"}})");

  // The values follow the declaration order of the fields, so a new field in the middle would
  // shift them. Each text is different, which makes a value under the wrong key show up. The two
  // trailing flags again stay out of the JSON.
  LoginRequest full{"t", {"it", "u", "m", "a", "c", "p"}, "pw", "tok", "dev", "name", true, true};
  EXPECT_EQ(LoginRequestJson(full),
            R"({"type":"t","identifier":{"type":"it","user":"u","medium":"m","address":"a","country":"c","phone":"p"},)"
            R"("password":"pw","token":"tok","device_id":"dev","initial_device_display_name":"name"})");
}

// One answer body with its expected outcome, either the fields read or the exact error text. Cases
// that expect an error leave the answer as {}, which is then not compared.
struct LoginAnswerCase {
  std::string name;
  std::string body;
  LoginAnswer answer;  // when error is empty
  std::string error;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoginAnswerCase& c, std::ostream* os) { *os << c.name; }

class LoginAnswerReading : public testing::TestWithParam<LoginAnswerCase> {};

TEST_P(LoginAnswerReading, TypesChecked) {
  const LoginAnswerCase& c = GetParam();
  auto answer = ReadLoginAnswer(c.body);
  // A failed reading has no answer to compare, so the case ends after the error text.
  if (!c.error.empty()) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, c.error);
    return;
  }
  // ASSERT rather than EXPECT, because the lines below dereference the answer.
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->AccessToken, c.answer.AccessToken);
  EXPECT_EQ(answer->DeviceId, c.answer.DeviceId);
  EXPECT_EQ(answer->UserId, c.answer.UserId);
  EXPECT_EQ(answer->WellKnown.Homeserver.BaseUrl, c.answer.WellKnown.Homeserver.BaseUrl);
  EXPECT_EQ(answer->WellKnown.IdentityServer.BaseUrl, c.answer.WellKnown.IdentityServer.BaseUrl);
}

// The expected answers are filled in the order access token, device id, user id, well-known, which
// differs from the key order in some bodies: "Complete" starts with "user_id" but expects {"tok",
// "DEV", "@bot:hs", ...}. The lambda at the end turns each case's name into part of the test name,
// so names must be unique and made of letters, digits or underscores.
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
        LoginAnswerCase{
            "NullsStayEmpty", R"({"access_token":null,"device_id":null,"user_id":null,"well_known":null})", {}, ""},
        LoginAnswerCase{"NullInsideWellKnown",
                        R"({"well_known":{"m.homeserver":null,"m.identity_server":{"base_url":null}}})",
                        {},
                        ""},
        // Keys are compared byte for byte: another case, or a long s, names another key.
        LoginAnswerCase{"KeysInOtherCaseIgnored", R"({"Access_Token":"tok","DEVICE_ID":"D","User_Id":"u"})", {}, ""},
        LoginAnswerCase{"KeysInCapitalsIgnored", R"({"ACCESS_TOKEN":"tok"})", {}, ""},
        LoginAnswerCase{"LongSIsNoS", R"({"acce\u017f\u017f_token":"tok"})", {}, ""},
        LoginAnswerCase{"OtherCaseNotTypeChecked",
                        R"({"access_token":"tok","Access_Token":5,"WELL_KNOWN":"x"})",
                        {"tok", "", "", {}},
                        ""},
        LoginAnswerCase{"OtherCaseInsideWellKnown",
                        R"({"well_known":{"M.HOMESERVER":1,"m.homeserver":{"BASE_URL":1,"base_url":"https://hs/"},)"
                        R"("m.identity_server":{"Base_Url":"https://id/"}}})",
                        {"", "", "", {{"https://hs/"}, {}}},
                        ""},
        LoginAnswerCase{"LastOfRepeatedKeyWins", R"({"access_token":"a","access_token":"b"})", {"b", "", "", {}}, ""},
        LoginAnswerCase{"LaterNullKeepsTheValue",
                        R"({"access_token":"a","device_id":"D","user_id":"u","access_token":null,"device_id":null,)"
                        R"("user_id":null,"well_known":{"m.homeserver":{"base_url":"https://hs/"}},"well_known":null})",
                        {"a", "D", "u", {{"https://hs/"}, {}}},
                        ""},
        LoginAnswerCase{"LaterWellKnownSetsOnlyItsKeys",
                        R"({"well_known":{"m.homeserver":{"base_url":"https://a/"},)"
                        R"("m.identity_server":{"base_url":"https://i/"}},)"
                        R"("well_known":{"m.homeserver":{"base_url":"https://b/"},)"
                        R"("m.identity_server":{"base_url":null}}})",
                        {"", "", "", {{"https://b/"}, {"https://i/"}}},
                        ""},
        LoginAnswerCase{"OtherKeysIgnoredWhateverTheirType", R"({"expires_in_ms":5,"refresh_token":[1]})", {}, ""},
        LoginAnswerCase{"NumberToken",
                        R"({"access_token":5})",
                        {},
                        R"(cannot unmarshal number into "access_token" of type string)"},
        LoginAnswerCase{
            "BoolUserId", R"({"user_id":true})", {}, R"(cannot unmarshal bool into "user_id" of type string)"},
        LoginAnswerCase{
            "ObjectDeviceId", R"({"device_id":{}})", {}, R"(cannot unmarshal object into "device_id" of type string)"},
        LoginAnswerCase{"StringWellKnown",
                        R"({"access_token":"tok","well_known":"x"})",
                        {},
                        R"(cannot unmarshal string into "well_known" of type object)"},
        LoginAnswerCase{"ArrayHomeserverInformation",
                        R"({"well_known":{"m.homeserver":[]}})",
                        {},
                        R"(cannot unmarshal array into "well_known.m.homeserver" of type object)"},
        LoginAnswerCase{"NumberBaseUrl",
                        R"({"well_known":{"m.identity_server":{"base_url":1}}})",
                        {},
                        R"(cannot unmarshal number into "well_known.m.identity_server.base_url" of type string)"},
        LoginAnswerCase{"Null", "null", {}, "login answer is null"},
        LoginAnswerCase{"Array", "[]", {}, "cannot unmarshal array into login answer of type object"},
        LoginAnswerCase{"String", R"("tok")", {}, "cannot unmarshal string into login answer of type object"}),
    [](const auto& info) { return info.param.name; });

// Only the presence of a text is checked, since its wording belongs to the JSON reader.
TEST(LoginAnswerReading, NotJsonGivesTheReadersText) {
  auto answer = ReadLoginAnswer("<html>");
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().text.empty());
}

// Logs in with StoreHomeserverUrl set and expects the next request to go to the base URL from the
// answer. The "/moved" path tells the two URLs apart although both lead to the same server.
TEST(Login, StoredHomeserverUrlServesTheNextCall) {
  // The server's own URL is known only once it runs, so the handler captures this string by
  // reference and it is filled in afterwards, before the first request. It is declared ahead of
  // the server so that it outlives the handler.
  std::string movedTo;
  TestServer server([&](const Received& request) {
    if (request.method == "POST")
      return Answer("200 OK",
                    R"({"access_token":"tok","well_known":{"m.homeserver":{"base_url":")" + movedTo + R"("}}})");
    return Answer("200 OK", "{}");
  });
  movedTo = server.url() + "/moved";
  auto client = MakeClient(server.url());
  ASSERT_TRUE(client);
  LoginRequest request = BotLogin();
  // Without this flag the client would keep its old URL and the target would not start with
  // "/moved".
  request.StoreHomeserverUrl = true;
  ASSERT_TRUE(Login(*client, request));
  ASSERT_TRUE(SendMessageEvent(*client, "!r:hs", "m.room.message", SomeContent()));
  // Stops here if a request is missing, since the next line indexes the second one.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(server.requests()[1].target, StartsWith("/moved/_matrix/client/r0/rooms/"));
}

// Follows the token through to the Authorization header of the next request. In the first two
// cases the login still succeeds, but the token stays empty and no header may be sent. In the
// third, the number under the other spelling must neither fail the login nor replace "tok".
TEST(Login, TokenOnlyFromItsExactKey) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"ACCESS_TOKEN":"tok"})", std::nullopt},
      {R"({"Access_Token":"tok"})", std::nullopt},
      {R"({"access_token":"tok","Access_Token":5})", "Bearer tok"},
  };
  for (const auto& [login, authorization] : cases) {
    // Each case gets a fresh server and client, so no token carries over from the case before. The
    // captured view points into a string literal and stays valid.
    TestServer server([login](const Received& request) {
      if (request.method == "POST") return Answer("200 OK", std::string(login));
      return Answer("200 OK", "{}");
    });
    auto client = MakeClient(server.url());
    ASSERT_TRUE(client);
    // Appending the body to each assertion names the failing case, as the loop has no test names
    // of its own.
    ASSERT_TRUE(Login(*client, BotLogin())) << login;
    ASSERT_TRUE(SendMessageEvent(*client, "!room:hs", "m.room.message", SomeContent())) << login;
    ASSERT_EQ(server.requests().size(), 2u) << login;
    EXPECT_EQ(server.requests()[1].Header("Authorization"), authorization) << login;
  }
}

}  // namespace
