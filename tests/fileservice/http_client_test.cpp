// The lookup's HTTP client against a real listening socket.
#include "fileservice/http_client.h"

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "tests/fileservice/http_test_server.h"

namespace fileservice {
namespace {

using testing_http::HttpTestServer;

TEST(HttpUrl, HostAndPathOfAPlainUrl) {
  auto url = parse_http_url("http://ip.example.net/regist/check_ip.cgi");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "ip.example.net");
  EXPECT_EQ(url->port, 80);
  EXPECT_EQ(url->host_header, "ip.example.net");
  EXPECT_EQ(url->path, "/regist/check_ip.cgi");
}

TEST(HttpUrl, NoPathMeansRootAndNoSchemeIsAccepted) {
  auto url = parse_http_url("ip.example.net");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "ip.example.net");
  EXPECT_EQ(url->path, "/");
}

TEST(HttpUrl, UserInformationIsDropped) {
  auto url = parse_http_url("http://name:secret@ip.example.net/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "ip.example.net");
  EXPECT_EQ(url->host_header, "ip.example.net");
  EXPECT_EQ(url->port, 80);
}

TEST(HttpUrl, PortAfterTheHostIsUsedNotTakenForTheHost) {
  auto url = parse_http_url("http://127.0.0.1:8080/regist/check_ip.cgi");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->host_header, "127.0.0.1:8080");
}

TEST(HttpUrl, BadPortsAndEmptyHostsAreRefused) {
  EXPECT_FALSE(parse_http_url("http://host:abc/"));
  EXPECT_FALSE(parse_http_url("http://host:0/"));
  EXPECT_FALSE(parse_http_url("http://host:65536/"));
  EXPECT_FALSE(parse_http_url("http://host:-1/"));
  EXPECT_FALSE(parse_http_url("http:///path"));
  EXPECT_FALSE(parse_http_url("http://user@/path"));
  EXPECT_FALSE(parse_http_url(""));
}

TEST(HttpRequestText, PostCarriesLengthHostAndBody) {
  HttpUrl url{"ip.example.net", 80, "ip.example.net", "/regist/check_ip.cgi"};
  EXPECT_EQ(build_http_request(url, true, "ma=error&ver=204"),
            "POST /regist/check_ip.cgi HTTP/1.0\r\nUser-Agent: velmoraftpd\r\n"
            "Content-Length: 16\r\nHost: ip.example.net\r\nConnection: close\r\n\r\n"
            "ma=error&ver=204");
}

TEST(HttpRequestText, GetHasNoBody) {
  HttpUrl url{"ip.example.net", 80, "ip.example.net", "/"};
  EXPECT_EQ(build_http_request(url, false, "ignored"),
            "GET / HTTP/1.0\r\nUser-Agent: velmoraftpd\r\nHost: ip.example.net\r\n"
            "Connection: close\r\n\r\n");
}

TEST(HttpRequest, PostReachesTheServerAndTheAnswerIsRead) {
  HttpTestServer server("HTTP/1.0 200 OK\r\n\r\nhello");
  HttpCancel cancel;
  std::string response;
  ASSERT_TRUE(http_request(server.url("/a/b"), true, "ma=X&ver=204", response, cancel));
  EXPECT_EQ(response, "HTTP/1.0 200 OK\r\n\r\nhello");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "POST /a/b HTTP/1.0\r\nUser-Agent: velmoraftpd\r\nContent-Length: 12\r\nHost: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\nConnection: close\r\n\r\nma=X&ver=204");
}

TEST(HttpRequest, LongAnswerIsCutTo5119Bytes) {
  std::string big = "HTTP/1.0 200 OK\r\n\r\n" + std::string(9000, 'z');
  HttpTestServer server(big);
  HttpCancel cancel;
  std::string response;
  ASSERT_TRUE(http_request(server.url(), false, "", response, cancel));
  EXPECT_EQ(response.size(), 5119u);
  EXPECT_EQ(response, big.substr(0, 5119));
}

TEST(HttpRequest, RefusedConnectionFails) {
  uint16_t port;
  {
    HttpTestServer gone("");
    port = gone.port();
  }
  HttpCancel cancel;
  std::string response;
  EXPECT_FALSE(http_request("http://127.0.0.1:" + std::to_string(port) + "/", true, "x",
                            response, cancel));
}

TEST(HttpRequest, UnparsableUrlFailsWithoutConnecting) {
  HttpCancel cancel;
  std::string response;
  EXPECT_FALSE(http_request("http://127.0.0.1:notaport/", true, "x", response, cancel));
}

TEST(HttpRequest, CancelBreaksAWaitingReceive) {
  HttpTestServer server("HTTP/1.0 200 OK\r\n\r\nlate", /*hold=*/true);
  HttpCancel cancel;
  std::string response;
  bool result = true;
  platform::Thread client;
  client.start([&] { result = http_request(server.url(), true, "b", response, cancel); });
  for (int i = 0; i < 250 && server.requests().empty(); ++i) {
    platform::Event pause(true);
    pause.wait_for(20);
  }
  ASSERT_EQ(server.requests().size(), 1u);
  cancel.cancel();
  client.join();  // returns although the server has not answered
  EXPECT_FALSE(result);
  EXPECT_EQ(response, "");
  server.release();
}

TEST(HttpRequest, CancelledBeforehandMakesNoConnection) {
  HttpTestServer server("HTTP/1.0 200 OK\r\n\r\n");
  HttpCancel cancel;
  cancel.cancel();
  std::string response;
  EXPECT_FALSE(http_request(server.url(), true, "b", response, cancel));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace fileservice
