// The HttpTransport port's contract, run against the adapter of the platform
// the suite is built for (libcurl on Linux, WinHTTP on Windows) and a server
// of the test's own on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/HttpTransport.h"
#include "platform/LoopbackHttpServer.h"

namespace cb::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Server = cb::testing::LoopbackHttpServer;
using namespace std::chrono_literals;

// Builds a canned reply with status line reason "X", a text/xml type, optional extra header lines
// (each ending in CR LF), the body's exact Content-Length and Connection: close.
Server::Answer Plain(int status, const std::string& body, const std::string& extra = "") {
  return {{"HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: text/xml; charset=utf-8\r\n" + extra + "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body}};
}

// Returns the transport error's text, or "(no error)" so that an EXPECT_EQ on the message also
// fails visibly when Send succeeds; any other exception type propagates.
std::string ErrorOf(HttpTransport& transport, const HttpRequest& request) {
  try {
    transport.Send(request);
  } catch (const EHttpTransportError& e) {
    return e.what();
  }
  return "(no error)";
}

// Both bodies hold a NUL byte (length 8 given explicitly), so body bytes must pass through whole,
// and a 500 must come back as a response, not an error.
TEST(HttpTransportContract, PostSendsHeadersAndBodyAsGivenAndAnswersAnyStatus) {
  Server server([](const Server::Request& r) {
    return r.head.starts_with("POST")
               ? Plain(500, std::string("<f>\0</f>", 8), "X-Mixed-Case: 1\r\n")
               : Plain(404, "");
  });
  auto transport = MakeHttpTransport();
  HttpRequest post;
  post.method = "POST";
  post.url = server.Url("/VuvUza/VidadArivArovare.asmx?x=1");
  post.headers = {{"SOAPAction", "\"urn:a\""}, {"Content-Type", "text/xml"}};
  post.body = std::string("<a>\0b</a>", 8);
  const HttpResponse answer = transport->Send(post);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, std::string("<f>\0</f>", 8));
  // Looked up in lower case against the server's mixed-case names, so header lookup must ignore
  // case.
  EXPECT_THAT(answer.Header("content-type"), HasSubstr("text/xml"));
  EXPECT_EQ(answer.Header("x-mixed-case"), "1");

  HttpRequest get;
  get.method = "GET";
  get.url = server.Url("/nowhere");
  EXPECT_EQ(transport->Send(get).status, 404);

  // The server logs requests in order; the query string must reach the request line unchanged.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].head, StartsWith("POST /VuvUza/VidadArivArovare.asmx?x=1 HTTP/1.1\r\n"));
  EXPECT_THAT(requests[0].head, HasSubstr("SOAPAction: \"urn:a\"\r\n"));
  EXPECT_EQ(requests[0].body, post.body);
  EXPECT_THAT(requests[1].head, StartsWith("GET /nowhere HTTP/1.1\r\n"));
}

// The Location points at port 1 on loopback; following it would fail or add a request, so a single
// logged request proves it was handed back.
TEST(HttpTransportContract, RedirectionIsHandedBackNotFollowed) {
  Server server([](const Server::Request&) {
    return Plain(302, "", "Location: http://127.0.0.1:1/elsewhere\r\n");
  });
  HttpRequest get;
  get.method = "GET";
  get.url = server.Url("/");
  const HttpResponse answer = MakeHttpTransport()->Send(get);
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpTransportContract, OnlyHttpAndHttpsUrlsAreFollowed) {
  auto transport = MakeHttpTransport();
  // Each of these, the empty one included, must throw before any exchange.
  for (std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/", "not a url", ""}) {
    HttpRequest get;
    get.method = "GET";
    get.url = url;
    EXPECT_THROW(transport->Send(get), EHttpTransportError) << url;
  }
  // Port 1 has no listener, so the expected message shows the method is checked before connecting.
  HttpRequest put;
  put.method = "PUT";
  put.url = "http://127.0.0.1:1/";
  EXPECT_EQ(ErrorOf(*transport, put), "Unsupported HTTP method PUT");
}

TEST(HttpTransportContract, ARefusedConnectionNamesTheUrl) {
  std::string url;
  {
    // The server goes out of scope at the closing brace, so its port no longer listens when the
    // saved URL is used.
    Server closed([](const Server::Request&) { return Plain(200, ""); });
    url = closed.Url("/gone");
  }
  HttpRequest get;
  get.method = "GET";
  get.url = url;
  EXPECT_THAT(ErrorOf(*MakeHttpTransport(), get), StartsWith("Could not connect to " + url));
}

// A server that never answers, and one whose answer trickles on past the
// bound: both end at the whole exchange's bound, not at a per-read one.
TEST(HttpTransportContract, TheWholeExchangeIsBounded) {
  // This one sends nothing at all.
  Server silent([](const Server::Request&) { return Server::Answer{{}, 0ms, true}; });
  Server trickle([](const Server::Request&) {
    // Ten one-byte pieces 150 ms apart take about 1500 ms, past the 600 ms bound, while each gap
    // alone stays under it, so only a bound on the whole exchange ends it.
    Server::Answer a{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"}, 150ms};
    for (int i = 0; i < 10; ++i) a.pieces.push_back("x");
    return a;
  });
  auto transport = MakeHttpTransport();
  for (Server* server : {&silent, &trickle}) {
    HttpRequest get;
    get.method = "GET";
    get.url = server->Url("/slow");
    get.transfer_timeout = 600ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf(*transport, get), "No complete answer from " + get.url + " within 600 ms");
    const auto took = std::chrono::steady_clock::now() - start;
    // 550 to 1400 ms leaves slack for scheduling around the 600 ms bound.
    EXPECT_GE(took, 550ms);
    EXPECT_LT(took, 1400ms);
  }
}

#ifdef _WIN32
// An answer past 8 MiB ends the exchange, whatever it announced. (The libcurl
// adapter takes the same bound with the port's constant.)
TEST(HttpTransportContract, AnAnswerPastTheBoundFails) {
  // 8 MiB plus one byte: 8388609, one past the 8388608 the message names.
  const std::string big(8 * 1024 * 1024 + 1, 'x');
  Server server([&](const Server::Request& r) {
    return r.head.starts_with("GET /big") ? Plain(200, big) : Plain(200, std::string(1000, 'y'));
  });
  auto transport = MakeHttpTransport();
  HttpRequest get;
  get.method = "GET";
  get.url = server.Url("/big");
  EXPECT_EQ(ErrorOf(*transport, get),
            "The answer from " + get.url + " is larger than 8388608 bytes");
  // The same transport still serves a small answer after the failed one.
  get.url = server.Url("/small");
  EXPECT_EQ(transport->Send(get).body.size(), 1000u);
}
#endif

}  // namespace
}  // namespace cb::platform
