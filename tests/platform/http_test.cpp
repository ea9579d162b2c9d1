#include "platform/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "fakes/test_ca.h"
#include "platform/test_servers.h"

namespace tw::http {
namespace {

using ::testing::HasSubstr;
using tw::testing::LocalServer;
using tw::testing::RawServer;
using tw::testing::send_all;
using namespace std::chrono_literals;

Client make_client(ClientOptions o = {}) {
  auto c = Client::create(o);
  EXPECT_TRUE(c) << c.error();
  return std::move(*c);
}

std::string header(const std::vector<std::pair<std::string, std::string>>& hs, const std::string& name) {
  for (const auto& [k, v] : hs)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "<absent>";
}

// A body whose every byte depends on its position, so lost or reordered pieces show.
std::string pattern(std::size_t offset, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (offset + i) * 7 % 26);
  return s;
}

TEST(HttpStatus, ReasonPhrases) {
  struct Case {
    int code;
    std::string text;
  };
  for (const auto& c : {Case{200, "200 OK"}, Case{404, "404 Not Found"},
                        Case{500, "500 Internal Server Error"}, Case{308, "308 Permanent Redirect"},
                        Case{429, "429 Too Many Requests"}, Case{103, "103 Early Hints"},
                        Case{599, "599 <unknown status code>"}, Case{418, "418 <unknown status code>"},
                        Case{0, "0 <unknown status code>"}}) {
    EXPECT_EQ(status_text(c.code), c.text);
  }
  EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.svr.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Seen", req.get_header_value("X-Token"));
      res.set_content("{\"hello\":\"world\"}", "application/json");
    });
    server.svr.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
      res.set_header("X-Expect", req.has_header("Expect") ? "yes" : "no");
      res.set_content(req.body, "text/plain");
    });
    server.svr.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("busy", "text/plain");
    });
    server.svr.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server.svr.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) res.set_content("arrived", "text/plain");
      else res.set_redirect("/r/" + std::to_string(n - 1));
    });
    server.svr.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBig, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::size_t n = std::min<std::size_t>(length, 1 << 20);
                                 auto piece = pattern(offset, n);
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    server.start();
  }

  static constexpr std::size_t kBig = 32 << 20;
  LocalServer server;
};

TEST_F(HttpTest, GetWithHeadersAndJsonAnswer) {
  auto client = make_client();
  auto r = client.send({.url = server.url("/hello"), .headers = {{"X-Token", "abc"}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"hello":"world"})");
  EXPECT_EQ(header(r->headers, "content-type"), "application/json");
  EXPECT_EQ(header(r->headers, "X-Seen"), "abc");
}

TEST_F(HttpTest, PostJsonBody) {
  auto client = make_client();
  std::string big(3 << 20, 'j');  // past libcurl's threshold for "Expect: 100-continue"
  for (const std::string& text : {std::string(R"({"a":[1,2]})"), big}) {
    auto r = client.send({.method = "POST", .url = server.url("/echo"), .body = JsonBody{text}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, text);
    EXPECT_EQ(header(r->headers, "X-Content-Type"), "application/json");
    EXPECT_EQ(header(r->headers, "X-Expect"), "no");
  }
}

TEST_F(HttpTest, ErrorStatusIsAResponseNotAFailure) {
  auto client = make_client();
  auto r = client.send({.url = server.url("/fail")});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "busy");
}

TEST_F(HttpTest, RedirectChainsUpToTheLimit) {
  auto client = make_client({.max_redirects = 10});
  auto ok = client.send({.url = server.url("/r/10")});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "arrived");
  EXPECT_EQ(header(ok->headers, "Location"), "<absent>") << "headers are the final response's";

  auto refused = client.send({.url = server.url("/r/11")});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("Maximum (10) redirects followed"));

  auto plain = make_client({.follow_redirects = false});
  auto first = plain.send({.url = server.url("/r/3")});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(header(first->headers, "Location"), "/r/2");
}

TEST_F(HttpTest, ReusesTheConnectionAcrossRequests) {
  auto client = make_client();
  auto a = client.send({.url = server.url("/port")});
  auto b = client.send({.url = server.url("/port")});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, b->body);
}

TEST_F(HttpTest, LargeBodyStreamsInBoundedPieces) {
  auto client = make_client();
  auto stream = client.open({.url = server.url("/big")});
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(stream->status(), 200);
  std::size_t total = 0, largest = 0;
  bool intact = true;
  for (;;) {
    auto chunk = stream->next_chunk();
    ASSERT_TRUE(chunk) << chunk.error();
    if (!*chunk) break;
    intact = intact && **chunk == pattern(total, (*chunk)->size());
    total += (*chunk)->size();
    largest = std::max(largest, (*chunk)->size());
  }
  EXPECT_EQ(total, kBig);
  EXPECT_TRUE(intact);
  EXPECT_LE(largest, std::size_t{4} << 20) << "the client must not buffer the whole body";
  auto done = stream->next_chunk();
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done) << "the end stays the end";
}

TEST_F(HttpTest, DroppingAStreamMidBodyLeavesTheClientUsable) {
  auto client = make_client();
  {
    auto stream = client.open({.url = server.url("/big")});
    ASSERT_TRUE(stream) << stream.error();
    auto first = stream->next_chunk();
    ASSERT_TRUE(first && *first);
  }
  auto r = client.send({.url = server.url("/hello")});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  // A stream still open when the client starts another request is ended, not corrupted.
  auto stale = client.open({.url = server.url("/big")});
  ASSERT_TRUE(stale);
  auto fresh = client.send({.url = server.url("/hello")});
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->body, R"({"hello":"world"})");
  for (;;) {
    auto c = stale->next_chunk();
    if (!c) break;
    ASSERT_TRUE(*c) << "an abandoned transfer must not end as if complete";
  }
}

TEST_F(HttpTest, ChunkedBodyArrivesPieceByPiece) {
  constexpr int kPieces = 50;
  std::atomic<int> received{0};
  server.svr.Get("/pieces", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kPieces; ++i) {
        auto piece = "piece " + std::to_string(i) + ";";
        if (!sink.write(piece.data(), piece.size())) return false;
        // The next piece goes out only once the client holds this one.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (received.load() <= i && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(1ms);
      }
      sink.done();
      return true;
    });
  });
  auto client = make_client();
  auto stream = client.open({.url = server.url("/pieces")});
  ASSERT_TRUE(stream) << stream.error();
  std::vector<std::string> chunks;
  for (;;) {
    auto c = stream->next_chunk();
    ASSERT_TRUE(c) << c.error();
    if (!*c) break;
    chunks.push_back(std::move(**c));
    ++received;
  }
  ASSERT_EQ(chunks.size(), std::size_t{kPieces});
  for (int i = 0; i < kPieces; ++i) EXPECT_EQ(chunks[i], "piece " + std::to_string(i) + ";");
}

TEST(Http, MultipartPartsInOrderWithNamesAndTypes) {
  std::string request;
  RawServer raw([&](RawServer&, int fd, const std::string& req) {
    request = req;
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  std::string audio = std::string("RIFF\0\r\n--x\r\n", 12) + std::string(2 << 20, '\x7f');
  std::vector<FormPart> form = {{"file", audio, "audio.wav", "audio/wav"},
                                {"temperature", "0.0", std::nullopt, std::nullopt},
                                {"response_format", "json", std::nullopt, std::nullopt},
                                {"prompt", "Zürich, \"quoted\"", std::nullopt, "text/plain; charset=utf-8"}};
  auto client = make_client();
  auto r = client.send({.method = "POST", .url = raw.url("/inference"), .body = form});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "ok");

  std::size_t head_end = request.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  std::string head = request.substr(0, head_end);
  EXPECT_THAT(head, HasSubstr("POST /inference HTTP/1.1"));
  std::size_t b = head.find("boundary=");
  ASSERT_NE(b, std::string::npos);
  std::string boundary = "--" + head.substr(b + 9, head.find("\r\n", b) - b - 9);
  std::string body = request.substr(head_end + 4);

  std::vector<std::pair<std::string, std::string>> parts;  // part head, data
  std::size_t at = body.find(boundary);
  while (at != std::string::npos && body.compare(at + boundary.size(), 2, "--") != 0) {
    std::size_t start = at + boundary.size() + 2;
    std::size_t data_at = body.find("\r\n\r\n", start) + 4;
    std::size_t next = body.find("\r\n" + boundary, data_at);
    ASSERT_NE(next, std::string::npos);
    parts.emplace_back(body.substr(start, data_at - 4 - start), body.substr(data_at, next - data_at));
    at = next + 2;
  }
  ASSERT_EQ(parts.size(), form.size());
  EXPECT_THAT(parts[0].first, HasSubstr(R"(name="file"; filename="audio.wav")"));
  EXPECT_THAT(parts[0].first, HasSubstr("Content-Type: audio/wav"));
  EXPECT_TRUE(parts[0].second == audio) << "binary data changed in transit";
  EXPECT_THAT(parts[1].first, HasSubstr(R"(name="temperature")"));
  EXPECT_THAT(parts[1].first, ::testing::Not(HasSubstr("filename")));
  EXPECT_EQ(parts[1].second, "0.0");
  EXPECT_THAT(parts[2].first, HasSubstr(R"(name="response_format")"));
  EXPECT_EQ(parts[2].second, "json");
  EXPECT_THAT(parts[3].first, HasSubstr("Content-Type: text/plain; charset=utf-8"));
  EXPECT_EQ(parts[3].second, "Zürich, \"quoted\"");
}

TEST(Http, OpenReturnsAtTheHeadBeforeTheBody) {
  std::atomic<bool> go{false};
  std::atomic<bool> body_sent{false};
  RawServer raw([&](RawServer& s, int fd, const std::string&) {
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Early: 1\r\n\r\n");
    while (!go && !s.stopping()) std::this_thread::sleep_for(1ms);
    body_sent = true;
    send_all(fd, "body");
  });
  auto client = make_client();
  auto stream = client.open({.url = raw.url()});
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_FALSE(body_sent);
  EXPECT_EQ(stream->status(), 200);
  EXPECT_EQ(header(stream->headers(), "X-Early"), "1");
  go = true;
  auto body = stream->read_all();
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "body");
}

TEST(Http, InterimHeadsAreSkipped) {
  RawServer raw([](RawServer&, int fd, const std::string&) {
    send_all(fd,
             "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\n\r\nok");
  });
  auto client = make_client();
  auto r = client.send({.url = raw.url()});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(header(r->headers, "X-Final"), "yes");
  EXPECT_EQ(header(r->headers, "Link"), "<absent>");
  EXPECT_EQ(r->body, "ok");
}

TEST(Http, EmptyBody) {
  RawServer raw([](RawServer&, int fd, const std::string&) {
    send_all(fd, "HTTP/1.1 204 No Content\r\n\r\n");
  });
  auto client = make_client();
  auto stream = client.open({.url = raw.url()});
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(stream->status(), 204);
  auto c = stream->next_chunk();
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(*c);
}

// Bodies that end badly: each must surface as an error from the stream, never as a clean end.
TEST(Http, BrokenBodiesAreErrors) {
  struct Case {
    std::string name;
    std::function<void(RawServer&, int)> reply;
    ClientOptions options;
    std::string error;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x');
  std::vector<Case> cases = {
      {"truncated", [&](RawServer&, int fd) { send_all(fd, head); }, {}, "Transferred a partial file"},
      {"reset",
       [&](RawServer&, int fd) {
         send_all(fd, head);
         std::this_thread::sleep_for(50ms);
         RawServer::reset(fd);
       },
       {}, "Connection reset by peer"},
      {"bad chunk", [](RawServer&, int fd) {
         send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
       }, {}, "Transferred a partial file"},
      {"stall after head",
       [&](RawServer& s, int fd) {
         send_all(fd, head);
         s.stall(fd);
       },
       {.idle_timeout = 1s}, "Timeout was reached: no data received for 1000 milliseconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer raw([&](RawServer& s, int fd, const std::string&) { c.reply(s, fd); });
    auto client = make_client(c.options);
    auto stream = client.open({.url = raw.url()});
    ASSERT_TRUE(stream) << stream.error();
    EXPECT_EQ(stream->status(), 200);
    auto body = stream->read_all();
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error(), HasSubstr(c.error));
    auto again = stream->next_chunk();
    ASSERT_FALSE(again) << "the failure stays";
  }
}

// Requests that fail before any response arrives.
TEST(Http, FailuresBeforeAResponse) {
  RawServer silent([](RawServer& s, int fd, const std::string&) { s.stall(fd); });
  tw::testing::FullBacklog unreachable;
  tw::testing::ClosedPort closed;
  const int closed_port = closed.port();
  struct Case {
    std::string name;
    Request request;
    ClientOptions options;
    std::string error;
  };
  std::vector<Case> cases = {
      {"refused", {.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/"}, {},
       "^Couldn't connect to server: Failed to connect to 127\\.0\\.0\\.1 port " +
           std::to_string(closed_port) + ".*: Connection refused$"},
      {"connect timeout", {.url = unreachable.url(), .total_timeout = 20s}, {.connect_timeout = 300ms},
       "^Timeout was reached: (Failed to connect|Connection timeout)"},
      {"idle before head", {.url = silent.url()}, {.idle_timeout = 1s},
       "^Timeout was reached: no data received for 1000 milliseconds$"},
      {"total timeout", {.url = silent.url(), .total_timeout = 300ms}, {},
       "^Timeout was reached: Operation timed out after"},
      {"bad address", {.url = "http://[::1"}, {}, "^URL using bad/illegal format"},
      {"other scheme", {.url = "file:///etc/hostname"}, {}, "^Unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = make_client(c.options);
    auto stream = client.open(c.request);
    ASSERT_FALSE(stream) << "status " << stream->status();
    EXPECT_THAT(stream.error(), ::testing::ContainsRegex(c.error));
  }
}

TEST(Http, RedirectToAnotherSchemeIsRefused) {
  RawServer raw([](RawServer&, int fd, const std::string&) {
    send_all(fd, "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n");
  });
  auto client = make_client();
  auto r = client.send({.url = raw.url()});
  ASSERT_FALSE(r) << r->body;
  EXPECT_THAT(r.error(), HasSubstr("Unsupported protocol"));
}

// Answers every request with a body naming the server, so a test sees who answered.
RawServer::Script answer(std::string who, std::vector<std::string>* seen = nullptr) {
  return [who, seen](RawServer&, int fd, const std::string& request) {
    if (seen) seen->push_back(request.substr(0, request.find("\r\n")));
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(who.size()) +
                     "\r\nConnection: close\r\n\r\n" + who);
  };
}

TEST(Http, LoopbackHostsBypassProxiesOtherHostsUseThem) {
  tw::testing::ClosedPort dead_proxy;
  std::vector<std::string> proxied;
  RawServer proxy(answer("proxy", &proxied));
  RawServer v4(answer("direct"));
  RawServer v6(answer("direct"), true);
  std::string dead = "http://127.0.0.1:" + std::to_string(dead_proxy.port());
  tw::testing::ScopedEnv no_lower("no_proxy", std::nullopt);
  tw::testing::ScopedEnv no_upper("NO_PROXY", std::nullopt);
  {
    tw::testing::ScopedEnv via("http_proxy", dead);
    std::vector<std::string> urls = {v4.url(), v4.url_for("localhost")};
    if (v6.listening()) urls.push_back(v6.url());
    for (const auto& url : urls) {
      SCOPED_TRACE(url);
      auto r = make_client().send({.url = url, .total_timeout = 10s});
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, "direct");
    }
  }
  // Other hosts still go through the environment's proxy, unless its own list names them.
  tw::testing::ScopedEnv via("http_proxy", proxy.url_for("127.0.0.1", ""));
  auto r = make_client().send({.url = "http://models.example.invalid/m.bin", .total_timeout = 10s});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "proxy");
  EXPECT_THAT(proxied, ::testing::ElementsAre("GET http://models.example.invalid/m.bin HTTP/1.1"));
  tw::testing::ScopedEnv skip("no_proxy", "example.invalid");
  auto direct = make_client().send({.url = "http://models.example.invalid/m.bin", .total_timeout = 10s});
  ASSERT_FALSE(direct) << direct->body;
  EXPECT_THAT(direct.error(), HasSubstr("resolve"));
}


// An https server with a certificate of an authority made for the test, and a plain http
// server that counts what reaches it.
class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() {
    auto to = [](const LocalServer& target, std::string path) {
      return [&target, path](const httplib::Request&, httplib::Response& res) { res.set_redirect(target.url(path)); };
    };
    tls.svr.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure", "text/plain");
    });
    tls.svr.Get("/to-https", to(tls, "/hello"));
    tls.svr.Get("/to-http", to(plain, "/hello"));
    tls.svr.Get("/to-https-to-http", to(tls, "/to-http"));
    plain.svr.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
      ++plain_requests;
      res.set_content("plain", "text/plain");
    });
    plain.svr.Get("/to-https", to(tls, "/hello"));
    plain.svr.Get("/to-http", to(plain, "/hello"));
    tls.start();
    plain.start();
  }

  tw::testing::TempDir dir{"tw-https"};
  tw::testing::TestCa ca{dir.path()};
  LocalServer tls{ca.cert_file, ca.key_file};
  LocalServer plain;
  std::atomic<int> plain_requests{0};
};

// What came over https is never fetched again in the clear, however many hops later.
TEST_F(HttpsTest, RedirectsFromHttpsAreFollowedOnlyToHttps) {
  const std::string refused = "Unsupported protocol: the server redirected to an address that is not https";
  struct Case {
    std::string name, url;
    std::string answer;  // the body, or the failure text
    int plain_requests;
  };
  const std::vector<Case> cases{
      {"https to https", tls.url("/to-https"), "secure", 0},
      {"https to http", tls.url("/to-http"), refused, 0},
      {"https to https to http", tls.url("/to-https-to-http"), refused, 0},
      {"http to https", plain.url("/to-https"), "secure", 0},
      {"http to http", plain.url("/to-http"), "plain", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plain_requests = 0;
    auto r = make_client({.ca_file = ca.ca_file}).send({.url = c.url});
    EXPECT_EQ(r ? r->body : r.error(), c.answer);
    EXPECT_EQ(plain_requests, c.plain_requests);
  }
}

// The test's authority is trusted only where a client names it, and then only for the
// names its certificate holds.
TEST_F(HttpsTest, TheServerIsTrustedOnlyThroughItsAuthority) {
  tw::testing::TestCa other{dir / "other", "other"};
  struct Case {
    std::string name;
    std::string ca_file, url;
    std::string answer;  // the body, or how the failure text starts
  };
  const std::string untrusted = "SSL peer certificate or SSH remote key was not OK";
  const std::vector<Case> cases{
      {"the system's authorities", "", tls.url("/hello"), untrusted},
      {"another authority", other.ca_file, tls.url("/hello"), untrusted},
      {"its authority, a name it does not hold", ca.ca_file, tls.url_for("localhost", "/hello"), untrusted},
      {"its authority", ca.ca_file, tls.url("/hello"), "secure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = make_client({.ca_file = c.ca_file}).send({.url = c.url});
    EXPECT_THAT(r ? r->body : r.error(), ::testing::StartsWith(c.answer));
  }
}

}  // namespace
}  // namespace tw::http
