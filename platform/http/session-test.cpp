#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/http/http.hpp"
#include "platform/http/wait.hpp"
#include "tests/support/test-env.hpp"
#include "tests/support/test-request.hpp"
#include "tests/support/test-server.hpp"

namespace platform::http {
namespace {

using testsupport::Answer;
using testsupport::Endless;
using testsupport::Reply;
using testsupport::TestServer;
using namespace std::chrono_literals;

const std::string kLoginAnswer = R"({"access_token":"t","device_id":"D","user_id":"@bot:localhost"})";

Request Post(const std::string& url) { return testsupport::TestRequest("POST", url, false); }

// What a failure was made of besides its text.
struct Parts {
  Kind kind;
  int status;
};

class SessionTest : public testsupport::CleanEnvironment {
 protected:
  static Session NewSession(std::chrono::milliseconds limit = 10s) { return *Session::Create(limit); }
};

TEST_F(SessionTest, SendsTheRequestAsGivenAndReadsTheAnswer) {
  TestServer server([](const auto&) { return Answer("200 OK", kLoginAnswer, "Content-Type: application/json\r\n"); });
  Session session = NewSession();
  const auto response = session.Perform(Post(server.url("/_matrix/client/r0/login?b=2&a=1")));
  ASSERT_TRUE(response.has_value()) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->statusText, "200 OK");
  EXPECT_EQ(response->body, kLoginAnswer);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/_matrix/client/r0/login?b=2&a=1");
  EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.Header("Accept"), "*/*");
  EXPECT_EQ(request.Header("User-Agent"), "quorvel-bot/test");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Content-Length"), "27");
  EXPECT_EQ(request.Header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(request.Header("Authorization"), std::nullopt);
  EXPECT_EQ(request.body, R"({"type":"m.login.password"})");
}

TEST_F(SessionTest, ReadsEveryFormOfAnswer) {
  const std::tuple<std::string, std::string, int, std::string, std::string> cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, "200 OK", "{}"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n", 200,
       "200 OK", "{\"a\":1}"},
      {"until close", "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n<html>proxy</html>", 502, "502 Bad Gateway",
       "<html>proxy</html>"},
      {"empty reason phrase", "HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n", 404, "404 Not Found", ""},
      {"status line ends after the code", "HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n", 503, "503 Service Unavailable",
       ""},
      {"unknown code alone", "HTTP/1.1 599\r\nContent-Length: 0\r\n\r\n", 599, "599", ""},
      {"no body, whatever the length says", "HTTP/1.1 304 Not Modified\r\nContent-Length: 1000000000000000\r\n\r\n",
       304, "304 Not Modified", ""},
      {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}", 201,
       "201 Created", "{}"},
  };
  for (const auto& [name, bytes, status, statusText, body] : cases) {
    SCOPED_TRACE(name);
    const std::string answer = bytes;
    TestServer server([&](const auto&) { return Reply{answer, Reply::Then::Close}; });
    Session session = NewSession();
    const auto response = session.Perform(Post(server.url("/x")));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->statusText, statusText);
    EXPECT_EQ(response->body, body);
  }
}

TEST_F(SessionTest, TheSecondRequestReusesTheConnection) {
  TestServer server([](const auto&) { return Answer("200 OK", "{}"); });
  Session session = NewSession();
  ASSERT_TRUE(session.Perform(Post(server.url("/login"))).has_value());
  ASSERT_TRUE(session.Perform(Post(server.url("/send"))).has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST_F(SessionTest, AClosedConnectionIsNotReused) {
  // Told to close, and closed without a word: both times the next request gets a new connection.
  for (const std::string header : {"Connection: close\r\n", ""}) {
    SCOPED_TRACE(header.empty() ? "closed silently" : "Connection: close");
    TestServer server([&](const auto&) {
      Reply reply = Answer("200 OK", "{}", header);
      reply.then = Reply::Then::Close;
      return reply;
    });
    Session session = NewSession();
    ASSERT_TRUE(session.Perform(Post(server.url("/login"))).has_value());
    ASSERT_TRUE(server.WaitClosed(1, 10s));  // the server's close arrives before the next request
    const auto second = session.Perform(Post(server.url("/send")));
    ASSERT_TRUE(second.has_value()) << second.error().text;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].connection, requests[0].connection);
  }
}

TEST_F(SessionTest, FailuresSayWhetherAnAnswerHadArrivedAndWhy) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n";
  const Parts kNoAnswer{Kind::Exchange, 0}, kBodyCut{Kind::Exchange, 200};
  const Parts kNoAnswerInTime{Kind::TimedOut, 0}, kBodyNotInTime{Kind::TimedOut, 200};
  const std::tuple<std::string, Reply, Parts, std::string> cases[] = {
      {"reset before the answer", Reply{"", Reply::Then::Reset}, kNoAnswer, "reading the answer: "},
      {"closed before the answer", Reply{"", Reply::Then::Close}, kNoAnswer, "connection closed before an answer"},
      {"reset inside the status line", Reply{"HTTP/1.1 20", Reply::Then::Reset}, kNoAnswer, "reading the answer: "},
      {"reset inside the headers", Reply{"HTTP/1.1 200 OK\r\nContent-Ty", Reply::Then::Reset}, kNoAnswer,
       "reading the answer: "},
      {"reset inside the body", Reply{head + "{\"access", Reply::Then::Reset}, kBodyCut, "reading the body: "},
      {"closed inside the body", Reply{head + "{\"access", Reply::Then::Close}, kBodyCut, "reading the body: "},
      {"no answer in time", Reply{"", Reply::Then::Stall}, kNoAnswerInTime,
       "reading the answer: timed out after 300 ms"},
      {"body not complete in time", Reply{head + "{\"access", Reply::Then::Stall}, kBodyNotInTime,
       "reading the body: timed out after 300 ms"},
  };
  for (const auto& [name, reply, parts, text] : cases) {
    SCOPED_TRACE(name);
    TestServer server([&](const auto&) { return reply; });
    Session session = NewSession(300ms);
    const auto response = session.Perform(Post(server.url("/login")));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, parts.kind);
    EXPECT_EQ(response.error().status, parts.status);
    EXPECT_TRUE(response.error().text.starts_with(text)) << response.error().text;
    EXPECT_EQ(server.requests().size(), 1u) << "sent once, never again";
  }
}

TEST_F(SessionTest, WhatIsReadOfAnAnswerIsBounded) {
  const std::string chunk = "1000\r\n" + std::string(4096, 'x') + "\r\n";
  const std::string page = "<html>" + std::string(4090, 'x') + "</html>";
  const std::string bodyTooLong = "response body exceeds 1048576 bytes";
  const std::string headTooLong = "status line and headers exceed 102400 bytes";
  const Parts kBody{Kind::TooLarge, 200}, kHead{Kind::TooLarge, 0};
  const std::tuple<std::string, Reply, Parts, std::string> cases[] = {
      {"chunked body without end", Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk), kBody,
       bodyTooLong},
      {"body streamed under a length of 1 GiB", Endless("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", page),
       kBody, bodyTooLong},
      {"length of 10^15, nothing reserved", Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n{}"},
       kBody, bodyTooLong},
      {"one chunk of 1 MiB and a byte",
       Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n", page), kBody, bodyTooLong},
      {"error page until the close, without end",
       Endless("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n", page), Parts{Kind::TooLarge, 502}, bodyTooLong},
      {"chunk extension without end",
       Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;ext=", std::string(4096, 'e')), kBody,
       "a chunk header or the trailer exceeds 102400 bytes"},
      {"trailer without end",
       Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: ", std::string(4096, 't')), kBody,
       "a chunk header or the trailer exceeds 102400 bytes"},
      {"status line without end", Endless("HTTP/1.1 200 ", std::string(4096, 's')), kHead, headTooLong},
      {"headers without end", Endless("HTTP/1.1 200 OK\r\n", "X-Padding: " + std::string(4000, 'p') + "\r\n"), kHead,
       headTooLong},
  };
  for (const auto& [name, reply, parts, text] : cases) {
    SCOPED_TRACE(name);
    TestServer server([&](const auto&) { return reply; });
    Session session = NewSession();
    const auto response = session.Perform(Post(server.url("/login")));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, parts.kind);
    EXPECT_EQ(response.error().status, parts.status);
    EXPECT_EQ(response.error().text, text);
  }
}

// A head (status line, headers, the empty line) of exactly `size` bytes in header lines of
// `field` bytes each (the last takes the rest), then a body of "{}".
std::string AnswerWithHead(std::size_t size, std::size_t field) {
  const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  std::string head = start;
  std::size_t left = size - start.size() - 2;
  while (left > 0) {
    const std::size_t n = left >= 2 * field ? field : left;
    head += "X-P: " + std::string(n - 7, 'p') + "\r\n";
    left -= n;
  }
  return head + "\r\n{}";
}

TEST_F(SessionTest, TheHeadHasOneBoundHoweverItIsSplit) {
  constexpr std::size_t kBound = 100 * 1024;
  // head size, bytes per header line -> read
  const std::tuple<std::size_t, std::size_t, bool> cases[] = {
      {9 * 1024, 9 * 1024, true},      {60 * 1024, 60 * 1024, true}, {65 * 1024, 65 * 1024, true},
      {kBound, kBound, true},          {kBound, 1024, true},         {kBound, 8, true},
      {kBound + 1, kBound + 1, false}, {kBound + 1, 1024, false},    {kBound + 1, 8, false},
  };
  for (const auto& [size, field, read] : cases) {
    SCOPED_TRACE(std::to_string(size) + " bytes in lines of " + std::to_string(field));
    const std::string answer = AnswerWithHead(size, field);
    ASSERT_EQ(answer.find("\r\n\r\n") + 4, size);
    TestServer server([&](const auto&) { return Reply{answer}; });
    Session session = NewSession();
    const auto response = session.Perform(Post(server.url("/login")));
    if (read) {
      ASSERT_TRUE(response.has_value()) << response.error().text;
      EXPECT_EQ(response->body, "{}");
    } else {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error().kind, Kind::TooLarge);
      EXPECT_EQ(response.error().text, "status line and headers exceed 102400 bytes");
    }
  }
}

TEST_F(SessionTest, BytesThatBeginNoStatusLineFailAtOnce) {
  // The server then waits: only the first bytes can end the request before its limit.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\x15\x03\x03\x00\x02\x02\x46", 7),
       "not an HTTP/1 answer: it begins with 15 03 03 00 02 02 46 (TLS: the port wants https)"},
      {std::string("\x00\x00\x06\x04\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x64", 15),
       "not an HTTP/1 answer: it begins with 00 00 06 04 00 00 00 00"},
      {"SSH-2.0-OpenSSH_9.2\r\n", "not an HTTP/1 answer: it begins with 53 53 48 2d 32 2e 30 2d"},
      {"HTTX", "not an HTTP/1 answer: it begins with 48 54 54 58"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    TestServer server([&](const auto&) { return Reply{bytes, Reply::Then::Stall}; });
    Session session = NewSession(120s);
    const auto response = session.Perform(Post(server.url("/login")));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::Exchange);
    EXPECT_EQ(response.error().text, text);
  }
}

TEST_F(SessionTest, DoubtfulFramingEndsTheConnection) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.0 with Transfer-Encoding",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"Content-Length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}"},
      {"Content-Length as a list", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\n{}"},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    TestServer server([&](const auto&) { return Reply{answer}; });
    Session session = NewSession();
    for (const std::string path : {"/login", "/send"}) {
      const auto response = session.Perform(Post(server.url(path)));
      ASSERT_TRUE(response.has_value()) << response.error().text;
      EXPECT_EQ(response->body, "{}");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].connection, requests[0].connection);
  }
}

TEST_F(SessionTest, ABodyOfExactlyTheLimitIsRead) {
  const std::string body(1048576, 'b');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 65536) chunked += "10000\r\n" + body.substr(at, 65536) + "\r\n";
  chunked += "0\r\n\r\n";
  const std::pair<std::string, Reply> cases[] = {
      {"announced", Answer("200 OK", body)},
      {"chunked", Reply{chunked}},
      {"until the close", Reply{"HTTP/1.1 200 OK\r\n\r\n" + body, Reply::Then::Close}},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    TestServer server([&](const auto&) { return reply; });
    Session session = NewSession();
    const auto response = session.Perform(Post(server.url("/login")));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->body, body);
  }
}

TEST_F(SessionTest, NothingIsSentForARequestThatCannotGo) {
  TestServer server([](const auto&) { return Answer("200 OK", "{}"); });
  Request injected = Post(server.url("/login"));
  injected.headers.push_back({"Authorization", "Bearer t\r\nX-Injected: 1"});
  const std::pair<Request, std::string> cases[] = {
      {Post("ftp://127.0.0.1/x"), "unsupported protocol scheme \"ftp\""},
      {Post("https:///_matrix/client/r0/login"), "no Host in request URL"},
      {injected, "invalid value of the header \"Authorization\""},
  };
  for (const auto& [request, text] : cases) {
    Session session = NewSession();
    const auto response = session.Perform(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Kind::Request);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_EQ(response.error().text, text);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionTest, ARefusedConnectionIsNoAnswer) {
  int port;
  {
    TestServer gone([](const auto&) { return Reply{}; });
    port = gone.port();
  }
  Session session = NewSession();
  const auto response = session.Perform(Post("http://127.0.0.1:" + std::to_string(port) + "/login"));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, Kind::Connect);
  EXPECT_EQ(response.error().status, 0);
  EXPECT_TRUE(response.error().text.starts_with("connect to 127.0.0.1:")) << response.error().text;
}

// A loopback socket, closed with its owner.
struct Socket {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ~Socket() { ::close(fd); }
};

// A loopback port whose listener takes no more connections: its queue holds one that is never
// accepted, so every later connect waits without an answer.
struct FullListener {
  Socket listener, queued;
  int port = 0;

  FullListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener.fd, any, size) != 0 || ::listen(listener.fd, 0) != 0 ||
        ::getsockname(listener.fd, any, &size) != 0 || ::connect(queued.fd, any, size) != 0) {
      ADD_FAILURE() << "no full listener";
    }
    port = ntohs(address.sin_port);
  }
};

TEST_F(SessionTest, ARequestsOwnLimitHoldsFromConnectingToTheAnswer) {
  TestServer silent([](const auto&) { return Reply{"", Reply::Then::Stall}; });
  FullListener full;
  const std::pair<std::string, std::string> cases[] = {
      {silent.url("/logout"), "reading the answer: timed out after 300 ms"},
      {"http://127.0.0.1:" + std::to_string(full.port) + "/logout", "timed out after 300 ms"},
  };
  for (const auto& [url, text] : cases) {
    SCOPED_TRACE(url);
    Session session = NewSession(60s);
    const auto started = Clock::now();
    const auto response = session.Perform(Post(url), 300ms);
    ASSERT_FALSE(response.has_value());
    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_EQ(response.error().kind, Kind::TimedOut);
    EXPECT_EQ(response.error().status, 0);
    EXPECT_TRUE(response.error().text.ends_with(text)) << response.error().text;
  }
}

TEST_F(SessionTest, UserInformationInTheUrlBecomesBasicCredentials) {
  TestServer server([](const auto&) { return Answer("200 OK", "{}"); });
  Session session = NewSession();
  ASSERT_TRUE(session.Perform(Post("http://bot:s%3Acret@127.0.0.1:" + std::to_string(server.port()) + "/x")));
  EXPECT_EQ(server.requests().at(0).Header("Authorization"), "Basic Ym90OnM6Y3JldA==");
}

// A time-out names its limit, in seconds where it is whole seconds.
TEST(Deadline, NamesItsLimit) {
  const std::pair<std::chrono::milliseconds, std::string> cases[] = {{300ms, "timed out after 300 ms"},
                                                                     {1500ms, "timed out after 1500 ms"},
                                                                     {10s, "timed out after 10 s"},
                                                                     {180s, "timed out after 180 s"}};
  for (const auto& [limit, text] : cases) EXPECT_EQ((Deadline{Clock::now(), limit}.Text()), text);
}

}  // namespace
}  // namespace platform::http
