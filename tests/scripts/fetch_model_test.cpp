// scripts/fetch-model against local servers standing in for the model host: the catalogue
// it reads is a copy of the shipped model's line pointed at them, with the size and digest
// of the body they serve. Whatever goes wrong, one line says so and the model folder holds
// nothing new: no file under a temporary name, and an older file left as it was.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/local_server.h"
#include "fakes/temp_dir.h"
#include "models/catalogue.h"
#include "models/test_server.h"
#include "platform/process.h"
#include "scripts/stubs.h"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScript = fs::path(TW_SOURCE_DIR) / "scripts" / "fetch-model";
constexpr const char* kFile = "ggml-base.en-q5_1.bin";

// Every name in the folder, hidden ones too.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct OpenOnExit {
  Gate& gate;
  ~OpenOnExit() { gate.open(); }
};

class FetchModel : public ::testing::Test {
 protected:
  // The catalogue line of the shipped model, pointed at `url`, for `body`.
  void serve_as_catalogue(const std::string& url, const std::string& body) {
    std::ofstream(catalogue_) << "// a comment line\n"
                              << "TW_MODEL(\"base.en-q5\", \"Base (English, bundled)\", \"" << kFile << "\", \""
                              << sha256_hex(body) << "\", \"" << url << "\", kCpuWeak, " << body.size()
                              << ", false)\n";
  }
  proc::Output fetch(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--catalogue", catalogue_.string(), "--into", into_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return run_script(kScript, args, {});
  }

  TempDir tmp_;
  fs::path catalogue_ = tmp_.path() / "registry.def";
  fs::path into_ = tmp_.path() / "models";
};

TEST_F(FetchModel, OnlyTheCatalogueFileEverLandsAndEachFailureIsOneLine) {
  const std::string body = pattern_body(300000);
  std::string other = body;
  other[150000] ^= 0x5A;
  Gate release;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/good", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, body, 65536, 5ms); });
    s.Get("/other", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, other, 65536); });
    s.Get("/short", [&](const httplib::Request&, httplib::Response& res) { serve_body(res, body.substr(1), 65536); });
    s.Get("/gone", [&](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
      release.wait();
      res.status = 500;
    });
  });
  OpenOnExit unblock{release};  // before the server stops, which waits for its handlers
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/m";
  const std::string from = std::string(kFile) + " from " + server.url("").substr(7);  // 127.0.0.1:<port>
  struct Case {
    std::string url;
    bool kept;
    std::string line;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {server.url("/other"), false,
       "fetch-model: " + from + " has SHA-256 " + sha256_hex(other) + ", expected " + sha256_hex(body) + "; not kept"},
      {server.url("/short"), false,
       "fetch-model: " + from + " has 299999 bytes, expected 300000; not kept"},
      {server.url("/gone"), false, std::string("fetch-model: cannot fetch ") + kFile + " from 127.0.0.1"},
      {refused, false, std::string("fetch-model: cannot fetch ") + kFile + " from 127.0.0.1"},
      {server.url("/silent"), false, std::string("fetch-model: cannot fetch ") + kFile + " from 127.0.0.1"},
      {server.url("/good"), true, std::string("fetch-model: fetched ") + kFile + " into " + into_.string()},
  };
  fs::create_directories(into_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::ofstream(into_ / kFile) << "an older copy";
    serve_as_catalogue(c.url, body);
    const proc::Output out = fetch({"--stall-seconds", "2"});
    EXPECT_EQ(out.status.success(), c.kept) << out.err;
    const auto lines = lines_of(out.err);
    ASSERT_EQ(lines.size(), 1u) << out.err;
    EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0] << "\nnot starting with\n" << c.line;
    EXPECT_EQ(names_in(into_), std::vector<std::string>{kFile});
    EXPECT_EQ(read_text(into_ / kFile), c.kept ? body : "an older copy");
  }
}

// A file already in place with the catalogue's size and digest is kept without a request.
TEST_F(FetchModel, AFetchedFileIsKeptAcrossRuns) {
  const std::string body = pattern_body(5000);
  std::atomic<int> requests = 0;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      serve_body(res, body, 1000);
    });
  });
  serve_as_catalogue(server.url("/m"), body);
  ASSERT_TRUE(fetch().status.success());
  const proc::Output again = fetch();
  EXPECT_TRUE(again.status.success());
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(requests.load(), 1);
}

// Stopped in the middle of the transfer, the script removes what it had written at once,
// without waiting for the stalled transfer to end.
TEST_F(FetchModel, AnInterruptedFetchLeavesNothing) {
  const std::string body = pattern_body(200000);
  Gate release;
  LocalServer server([&](httplib::Server& s) {
    s.Get("/m", [&](const httplib::Request&, httplib::Response& res) {
      serve_body(res, body, 50000, 0ms, [&](std::size_t offset) { return offset < 100000 || !release.wait(); });
    });
  });
  OpenOnExit unblock{release};
  serve_as_catalogue(server.url("/m"), body);
  auto child = proc::spawn({.program = "bash", .args = {kScript.string(), "--catalogue", catalogue_.string(),
                                                         "--into", into_.string()}});
  ASSERT_TRUE(child) << child.error();
  // Part of the body is in the temporary file when the transfer stalls (curl writes
  // through a buffer, so not all of it may be).
  auto written = [&] {
    for (const auto& name : names_in(into_))
      if (std::error_code ec; fs::file_size(into_ / name, ec) >= 50000) return true;
    return false;
  };
  for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(10ms);
  const bool had_written = written();
  ::kill(child->pid(), SIGTERM);
  auto status = child->wait();
  ASSERT_TRUE(had_written) << "the transfer never reached a quarter of the body";
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->success());
  EXPECT_EQ(names_in(into_), std::vector<std::string>{});
}

// The script reads the program's own catalogue: for every entry it finds what the
// program compiled in.
TEST(FetchModelCatalogue, ReadsWhatTheProgramCompiledIn) {
  for (const auto& entry : models::REGISTRY) {
    SCOPED_TRACE(entry.id);
    const proc::Output out = run_script(kScript, {"--print", std::string(entry.id)}, {});
    ASSERT_TRUE(out.status.success()) << out.err;
    EXPECT_EQ(out.out, std::string(entry.file_name) + " " + std::to_string(entry.size_bytes) + " " +
                           std::string(entry.sha256) + " " + std::string(entry.download_url) + "\n");
  }
  EXPECT_FALSE(run_script(kScript, {"--print", "not-in-catalogue"}, {}).status.success());
}

}  // namespace
}  // namespace tw::testing
