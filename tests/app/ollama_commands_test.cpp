// The Ollama status and pull commands against the stand-in server.

#include "app/ollama_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_ollama.h"
#include "fakes/recording_app.h"

namespace tw::app {
namespace {

using json = nlohmann::json;
using ms = std::chrono::milliseconds;
using testing::DeadPort;
using testing::FakeOllama;
using Chunk = FakeOllama::Chunk;

const std::string kUnreachable = R"({"models":[],"reachable":false})";

class OllamaCommands : public ::testing::Test {
 protected:
  void SetUp() override { app_.states_.config = &config_; }

  void use(const std::string& base) {
    std::lock_guard lk(config_.mu);
    config_.config.cleanup.ollama_url = base;
  }
  std::string status_dump() {
    auto r = get_ollama_status(config_);
    return r ? r->dump() : "rejected: " + r.error();
  }
  // The pull's outcome: "null" or the rejection text.
  std::string pull(const FakeOllama::PullScript& script, PullLimits limits = {}) {
    ollama_.set_pull(script);
    use(ollama_.url() + "/");
    return outcome(pull_ollama_model(app_, json{{"model", "llama3.2:1b"}}, limits));
  }
  static std::string outcome(const CommandResult& r) { return r ? r->dump() : r.error(); }
  std::vector<std::string> pull_events() const {
    std::vector<std::string> out;
    for (const auto& e : app_.events_named("ollama:pull")) out.push_back(e.payload.dump());
    return out;
  }
  static std::string event(const std::string& progress) {
    return R"({"model":"llama3.2:1b","progress":)" + progress + "}";
  }

  config::ConfigState config_;
  tw::testing::RecordingApp app_;
  FakeOllama ollama_;
};

TEST_F(OllamaCommands, StatusListsTheNamedModelsInOrder) {
  ollama_.set_tags({.body = R"({"models":[{"name":"b:1"},{"size":3},{"name":7},"c",{"name":"a:2"}]})"});
  use(ollama_.url() + "//");
  EXPECT_EQ(status_dump(), R"({"models":["b:1","a:2"],"reachable":true})");
  auto requests = ollama_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/tags");

  for (const char* body : {R"({"models":{"name":"x"}})", "{}", "[1,2]", "3"}) {
    ollama_.set_tags({.body = body});
    EXPECT_EQ(status_dump(), R"({"models":[],"reachable":true})") << body;
  }
}

TEST_F(OllamaCommands, StatusIsUnreachableWithoutASuccessfulAnswerIn2s) {
  DeadPort refusing(DeadPort::Kind::Refusing);
  use(refusing.url());
  EXPECT_EQ(status_dump(), kUnreachable);

  use(ollama_.url());
  ollama_.set_tags({.status = 404, .body = "404 page not found"});
  EXPECT_EQ(status_dump(), kUnreachable);
  ollama_.set_tags({.status = 200, .body = FakeOllama::tags({"a"}).body, .head_delay = ms(2500)});
  EXPECT_EQ(status_dump(), kUnreachable);
}

TEST_F(OllamaCommands, StatusRejectsASuccessfulAnswerItCannotRead) {
  use(ollama_.url());
  ollama_.set_tags({.body = "not json"});
  EXPECT_TRUE(status_dump().starts_with("rejected: error decoding response body: ")) << status_dump();

  ollama_.set_tags({.body = FakeOllama::tags({"a"}).body, .body_delay = ms(2500)});
  std::string slow = status_dump();
  EXPECT_TRUE(slow.starts_with("rejected: ")) << slow;
  EXPECT_NE(slow, "rejected: ");
}

TEST_F(OllamaCommands, PullRelaysEachWholeLineAndResolvesAfterSuccess) {
  std::string unicode = FakeOllama::progress_line("pulling \xC3\xBCnicode", 10, 4);
  std::size_t mid_char = unicode.find("\xC3") + 1;
  auto result = pull({.chunks = {
      {FakeOllama::progress_line("pulling manifest")},
      {unicode.substr(0, mid_char)},
      {unicode.substr(mid_char) + "\n  \r\nnot json\n" R"({"error":{"code":1},"status":"x"})" "\n"},
      {R"({"status":"verifying","total":-1,"completed":1.5})" "\n" R"({"status":"success"})" "\n"},
  }});
  EXPECT_EQ(result, "null");
  EXPECT_EQ(pull_events(), (std::vector<std::string>{
      event(R"({"completed":null,"done":false,"status":"pulling manifest","total":null})"),
      event(R"({"completed":4,"done":false,"status":"pulling )" "\xC3\xBC" R"(nicode","total":10})"),
      event(R"({"completed":null,"done":false,"status":"verifying","total":null})"),
      event(R"({"completed":null,"done":true,"status":"success","total":null})"),
  }));
  auto requests = ollama_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/pull");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, R"({"name":"llama3.2:1b","stream":true})");
}

struct PullFailure {
  const char* name;
  FakeOllama::PullScript script;
  std::string rejection;  // a text ending in ": " is a prefix
  std::size_t events;
};

TEST_F(OllamaCommands, PullFailures) {
  const std::string pulling = FakeOllama::progress_line("pulling", 10, 1);
  const std::vector<PullFailure> cases = {
      {"no success line", {.chunks = {{pulling}, {pulling}}}, "Ollama pull ended without success", 2},
      {"success without line feed", {.chunks = {{pulling + R"({"status":"success"})"}}},
       "Ollama pull ended without success", 1},
      {"error line",
       {.chunks = {{pulling + R"({"error":"model not found"})" "\n" R"({"status":"success"})" "\n"}}},
       "Ollama: model not found", 1},
      {"dropped connection", {.chunks = {{pulling}, {R"({"status":"pull)"}}, .drop = true},
       "Ollama pull stream broke: ", 1},
      {"not found", {.status = 404, .error_body = R"({"error":"pull model manifest: file does not exist"})"},
       "Ollama pull failed: 404 Not Found", 0},
      {"server error", {.status = 500}, "Ollama pull failed: 500 Internal Server Error", 0},
  };
  for (const auto& c : cases) {
    std::size_t before = pull_events().size();
    std::string result = pull(c.script);
    if (c.rejection.ends_with(": ")) EXPECT_TRUE(result.starts_with(c.rejection)) << c.name << ": " << result;
    else EXPECT_EQ(result, c.rejection) << c.name;
    EXPECT_EQ(pull_events().size() - before, c.events) << c.name;
  }
}

TEST_F(OllamaCommands, PullRejectsAnUnreachableServerAndBadArguments) {
  DeadPort refusing(DeadPort::Kind::Refusing);
  use(refusing.url());
  std::string result = outcome(pull_ollama_model(app_, json{{"model", "m"}}));
  EXPECT_TRUE(result.starts_with("cannot reach Ollama: ")) << result;

  EXPECT_EQ(outcome(pull_ollama_model(app_, json::object())),
            "invalid argument \"model\" for command pull_ollama_model: missing");
  EXPECT_EQ(outcome(pull_ollama_model(app_, json{{"model", 3}})),
            "invalid argument \"model\" for command pull_ollama_model: expected a string");
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(OllamaCommands, PullConnectLimit) {
  DeadPort silent(DeadPort::Kind::Silent);
  use(silent.url());
  const PullLimits limits{.connect = ms(300), .idle = ms(60'000)};
  std::string result = outcome(pull_ollama_model(app_, json{{"model", "m"}}, limits));
  EXPECT_TRUE(result.starts_with("cannot reach Ollama: ")) << result;
}

TEST_F(OllamaCommands, PullReadLimitRestartsWithEveryChunk) {
  const PullLimits limits{.connect = ms(30'000), .idle = ms(1000)};
  const std::string pulling = FakeOllama::progress_line("pulling", 10, 1);
  std::vector<Chunk> steady(5, Chunk{pulling, ms(300)});
  steady.push_back({R"({"status":"success"})" "\n", ms(300)});
  EXPECT_EQ(pull({.chunks = steady}, limits), "null");

  std::string stalled = pull({.chunks = {{pulling}, {pulling, ms(3000)}}}, limits);
  EXPECT_TRUE(stalled.starts_with("Ollama pull stream broke: ")) << stalled;
}

TEST_F(OllamaCommands, LoopbackServerIsReachedPastAProxy) {
  testing::DeadProxy proxy;
  ollama_.set_tags(FakeOllama::tags({"a:1"}));
  use(ollama_.url());
  EXPECT_EQ(status_dump(), R"({"models":["a:1"],"reachable":true})");
  EXPECT_EQ(pull({.chunks = {{R"({"status":"success"})" "\n"}}}), "null");
}

}  // namespace
}  // namespace tw::app
