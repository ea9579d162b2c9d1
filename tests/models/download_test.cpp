// Downloads against local servers standing in for the model host: the catalogue entry is
// pointed at them through download_with.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "fakes/local_server.h"
#include "fakes/recording_app.h"
#include "models/model_env.h"
#include "models/models.h"
#include "models/test_server.h"

namespace tw::models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::testing::Gate;
using tw::testing::LocalServer;
using tw::testing::pattern_body;
using tw::testing::serve_body;
using tw::testing::sha256_hex;

// A catalogue entry that owns its texts.
struct FakeModel {
  std::string id = "small-q5";
  std::string file_name = "ggml-small-q5_1.bin";
  std::string sha256;
  std::string url;
  std::uint64_t size = 0;

  ModelSpec entry() const {
    return {.id = id, .display_name = "Fake", .file_name = file_name, .sha256 = sha256,
            .download_url = url, .recommended_for = {}, .size_bytes = size, .multilingual = true};
  }
};

FakeModel model_for(const std::string& url, const std::string& body) {
  FakeModel m;
  m.url = url;
  m.size = body.size();
  m.sha256 = sha256_hex(body);
  return m;
}

// Opens a gate when the test body ends, also on a failed assertion, so the server's
// handlers never hold its shutdown up.
struct OpenOnExit {
  Gate& gate;
  ~OpenOnExit() { gate.open(); }
};

class Download : public tw::testing::ModelEnv {
 protected:
  Result<void> run(const FakeModel& m, DownloadOptions options = {}) {
    return download_with(app_, m.entry(), options);
  }

  std::vector<unsigned> pcts(std::string_view id) const {
    std::vector<unsigned> out;
    for (const auto& e : app_.events_named("model:progress"))
      if (e.payload["id"] == id) out.push_back(e.payload["pct"].get<unsigned>());
    return out;
  }

  // Waits until the download of `id` has reported some progress.
  bool wait_for_progress(std::string_view id) {
    for (int i = 0; i < 2000; ++i) {
      if (!pcts(id).empty()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  fs::path final_file(const FakeModel& m) const { return user_dir() / m.file_name; }
  fs::path partial_file(const FakeModel& m) const { return user_dir() / (m.file_name + ".partial"); }

  tw::testing::RecordingApp app_;
};

void expect_rising_to_100(const std::vector<unsigned>& p) {
  ASSERT_GE(p.size(), 2u);
  EXPECT_GE(p.front(), 1u);
  EXPECT_LE(p.size(), 100u);
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_LT(p[i - 1], p[i]);
  EXPECT_EQ(p[p.size() - 2], 99u);
  EXPECT_EQ(p.back(), 100u);
}

TEST_F(Download, BodyInManyPiecesReportsEachWholePercent) {
  constexpr std::size_t kPiece = 2048;  // one percent
  const std::string body = pattern_body(100 * kPiece);
  // Each piece goes out once the one before it was reported: a busy client could otherwise
  // read several pieces at once, and would rightly report only the percent they reach.
  const std::string id = FakeModel{}.id;
  const auto reported = [&](std::size_t offset) {
    const unsigned want = static_cast<unsigned>(offset / kPiece);
    for (int i = 0; i < 1000; ++i) {
      auto p = pcts(id);
      if (!p.empty() && p.back() >= want) break;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  };
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body, kPiece, 0ms, [&](std::size_t offset) { return offset == 0 || reported(offset); });
    });
  });
  auto m = model_for(server.url("/m"), body);
  ASSERT_EQ(m.id, id);
  put(final_file(m), "an older copy");

  ASSERT_TRUE(run(m)) << run(m).error();
  EXPECT_EQ(read(final_file(m)), body);
  EXPECT_FALSE(fs::exists(partial_file(m)));
  auto p = pcts(m.id);
  expect_rising_to_100(p);
  EXPECT_EQ(p.size(), 100u);
  EXPECT_EQ(app_.events_named("model:progress").back().payload.dump(), R"({"id":"small-q5","pct":100})");
}

TEST_F(Download, BodyInOnePieceGives99Then100) {
  const std::string body = pattern_body(1000);
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/octet-stream"); });
  });
  auto m = model_for(server.url("/m"), body);
  // A partial file left by a killed run is emptied and rewritten.
  put(partial_file(m), pattern_body(5000, 7));

  ASSERT_TRUE(run(m));
  EXPECT_EQ(pcts(m.id), (std::vector<unsigned>{99, 100}));
  EXPECT_EQ(read(final_file(m)), body);
  EXPECT_FALSE(fs::exists(partial_file(m)));
}

TEST_F(Download, FailedChecksLeaveNoPartialAndKeepTheOldFile) {
  const std::string body = pattern_body(1000);
  std::string wrong = body;
  wrong[500] ^= 0x5A;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/short", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, body.substr(0, 999), 100); });
    s.Get("/long", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, body + "0123456789", 100); });
    s.Get("/wrong", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, wrong, 100); });
  });
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"/short", "size mismatch for small-q5: got 999 bytes, expected 1000"},
      {"/long", "size mismatch for small-q5: got 1010 bytes, expected 1000"},
      {"/wrong", "checksum mismatch for small-q5: got " + sha256_hex(wrong) + ", expected " + sha256_hex(body)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    put(final_file(model_for("", body)), "the copy in use");
    auto before = app_.events_named("model:progress").size();
    auto m = model_for(server.url(c.path), body);
    auto r = run(m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(partial_file(m)));
    EXPECT_EQ(read(final_file(m)), "the copy in use");
    auto p = pcts(m.id);
    ASSERT_GT(p.size(), before);
    EXPECT_EQ(p.back(), 99u);  // progress stops short of 100
  }
}

TEST_F(Download, HttpErrorStatusReadsNoBody) {
  LocalServer server([&](httplib::Server& s) {
    s.Get("/gone", [&](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    s.Get("/busy", [&](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  });
  auto m = model_for(server.url("/gone"), "x");
  put(partial_file(m), "left by a killed run");
  EXPECT_EQ(run(m).error(), "download failed: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(partial_file(m)));
  m.url = server.url("/busy");
  EXPECT_EQ(run(m).error(), "download failed: HTTP 503 Service Unavailable");
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(Download, RequestFailuresBeforeAResponse) {
  auto m = model_for("http://127.0.0.1:" + std::to_string(tw::testing::closed_port()) + "/m", "x");
  EXPECT_TRUE(run(m).error().starts_with("download request failed: ")) << run(m).error();
  m.url = "not an address";
  EXPECT_TRUE(run(m).error().starts_with("download request failed: ")) << run(m).error();
  EXPECT_TRUE(app_.events().empty());
  EXPECT_FALSE(fs::exists(partial_file(m)));
}

TEST_F(Download, StallsEndAfterTheIdleTimeout) {
  const std::string body = pattern_body(10000);
  Gate release;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/mid-body", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body, 1000, 0ms, [&](std::size_t offset) { return offset < 5000 || !release.wait(); });
    });
    s.Get("/no-head", [&](const httplib::Request&, httplib::Response& res) {
      release.wait();
      res.set_content(body, "application/octet-stream");
    });
  });
  DownloadOptions quick;
  quick.idle_timeout = 1s;
  OpenOnExit unblock{release};
  auto m = model_for(server.url("/mid-body"), body);
  auto r = run(m, quick);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("download stream failed: ")) << r.error();
  EXPECT_FALSE(fs::exists(partial_file(m)));
  EXPECT_EQ(pcts(m.id).back(), 50u);

  m.url = server.url("/no-head");
  r = run(m, quick);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("download request failed: ")) << r.error();
  release.open();
}

TEST_F(Download, ConnectionLostMidBody) {
  const std::string body = pattern_body(10000);
  LocalServer closing([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body, 1000, 0ms, [](std::size_t offset) { return offset < 3000; });
    });
  });
  tw::testing::ResettingServer resetting("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + body.substr(0, 3000));
  for (const auto& url : {closing.url("/m"), resetting.url("/m")}) {
    SCOPED_TRACE(url);
    auto m = model_for(url, body);
    put(final_file(m), "the copy in use");
    auto r = run(m);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download stream failed: ")) << r.error();
    EXPECT_FALSE(fs::exists(partial_file(m)));
    EXPECT_EQ(read(final_file(m)), "the copy in use");
  }
}

TEST_F(Download, FullDiskNamesTheFileItWrote) {
  const std::string body = pattern_body(10000);
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, body, 1000, 0ms); });
  });
  auto m = model_for(server.url("/m"), body);
  // /dev/full refuses every write with ENOSPC, as a full file system does.
  auto r = stream_download(app_, m.entry(), m.id, "/dev/full", DownloadOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "download stream failed: writing /dev/full: No space left on device");
}

TEST_F(Download, FollowsAtMostTenRedirects) {
  const std::string body = pattern_body(3000);
  LocalServer server([&](httplib::Server& s) {
    s.Get(R"(/r/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content(body, "application/octet-stream");
      res.set_redirect("/r/" + std::to_string(left - 1));
    });
  });
  auto m = model_for(server.url("/r/10"), body);
  ASSERT_TRUE(run(m));
  EXPECT_EQ(read(final_file(m)), body);

  fs::remove(final_file(m));
  m.url = server.url("/r/11");
  auto r = run(m);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("download request failed: ")) << r.error();
  EXPECT_FALSE(fs::exists(final_file(m)));
  EXPECT_FALSE(fs::exists(partial_file(m)));
}

TEST_F(Download, SecondDownloadOfTheSameModelIsRefusedAtOnce) {
  const std::string body = pattern_body(10000);
  Gate release;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body, 1000, 0ms, [&](std::size_t offset) { return offset == 0 || release.wait(); });
    });
  });
  OpenOnExit unblock{release};
  auto m = model_for(server.url("/m"), body);
  auto first = std::async(std::launch::async, [&] { return run(m); });
  ASSERT_TRUE(wait_for_progress(m.id));

  EXPECT_EQ(run(m).error(), "small-q5 is already downloading");
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);  // the first one goes on
  release.open();
  ASSERT_TRUE(first.get());
  expect_rising_to_100(pcts(m.id));

  ASSERT_TRUE(run(m));  // accepted again once the first has ended
}

TEST_F(Download, DifferentModelsRunSideBySide) {
  const std::string body_a = pattern_body(20000, 1);
  const std::string body_b = pattern_body(30000, 2);
  // Each server stops half-way until both downloads have reported progress, so neither
  // can finish before the other has begun.
  auto halfway = [&](std::size_t offset, std::size_t size) {
    if (offset * 2 < size) return true;
    for (int i = 0; i < 4000; ++i) {
      if (!pcts("small-q5").empty() && !pcts("small.en-q5").empty()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  LocalServer server([&](httplib::Server& s) {
    s.Get("/a", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body_a, 1000, 1ms, [&](std::size_t o) { return halfway(o, body_a.size()); });
    });
    s.Get("/b", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body_b, 1000, 1ms, [&](std::size_t o) { return halfway(o, body_b.size()); });
    });
  });
  auto a = model_for(server.url("/a"), body_a);
  auto b = model_for(server.url("/b"), body_b);
  b.id = "small.en-q5";
  b.file_name = "ggml-small.en-q5_1.bin";

  auto fa = std::async(std::launch::async, [&] { return run(a); });
  auto fb = std::async(std::launch::async, [&] { return run(b); });
  ASSERT_TRUE(fa.get());
  ASSERT_TRUE(fb.get());
  EXPECT_EQ(read(final_file(a)), body_a);
  EXPECT_EQ(read(final_file(b)), body_b);
  expect_rising_to_100(pcts(a.id));
  expect_rising_to_100(pcts(b.id));

  // Interleaved: each one reported progress before the other finished.
  auto events = app_.events_named("model:progress");
  auto first_of = [&](const std::string& id) {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].payload["id"] == id) return i;
    return events.size();
  };
  auto last_of = [&](const std::string& id) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].payload["id"] == id) at = i;
    return at;
  };
  EXPECT_LT(first_of(a.id), last_of(b.id));
  EXPECT_LT(first_of(b.id), last_of(a.id));
}

TEST_F(Download, UnknownIdCreatesNothing) {
  EXPECT_EQ(download(app_, "small-q5 ").error(), "unknown model id \"small-q5 \"");
  EXPECT_FALSE(fs::exists(root() / "data"));
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(Download, FolderProblemsEndBeforeTheRequest) {
  std::atomic<int> requests{0};
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content("x", "text/plain");
    });
  });
  auto m = model_for(server.url("/m"), "x");
  put(root() / "data", "a file where the data folder should be");
  auto r = run(m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::make_error_code(std::errc::not_a_directory).message());

  drop_data_dir();
  EXPECT_EQ(run(m).error(), "no platform data directory");
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(Download, UndeliverableEventsDoNotFailTheDownload) {
  const std::string body = pattern_body(4000);
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, body, 1000, 1ms); });
  });
  app_.set_emit_fails(true);
  ASSERT_TRUE(run(model_for(server.url("/m"), body)));
}

TEST(InFlightGuard, HoldsItsIdUntilDropped) {
  auto a = InFlight::acquire("x-model");
  ASSERT_TRUE(a);
  EXPECT_EQ(InFlight::acquire("x-model").error(), "x-model is already downloading");
  EXPECT_TRUE(InFlight::acquire("y-model"));  // a temporary, dropped at once
  EXPECT_TRUE(InFlight::acquire("y-model"));
  {
    InFlight moved = std::move(*a);
    EXPECT_FALSE(InFlight::acquire("x-model"));
  }
  EXPECT_TRUE(InFlight::acquire("x-model"));
}

}  // namespace
}  // namespace tw::models
