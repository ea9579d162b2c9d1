// try_ollama against the stand-in server: what is sent, and which answers give text, a
// diagnostic line, or nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/prompts.h"
#include "fakes/fake_ollama.h"

namespace tw::cleanup {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::DeadPort;
using testing::FakeOllama;
using ms = std::chrono::milliseconds;

config::Config settings_for(const std::string& url,
                            config::CleanupIntensity intensity = config::CleanupIntensity::Medium,
                            std::uint64_t timeout_ms = 8000) {
  config::Config c;
  c.cleanup.ollama_url = url;
  c.cleanup.intensity = intensity;
  c.cleanup.timeout_ms = timeout_ms;
  return c;
}

// The JSON string escapes that occur in the prompts.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

TEST(TryOllama, SendsTheRecordedBodyToTheChatEndpoint) {
  FakeOllama ollama;
  ollama.set_chat(FakeOllama::chat_content(" \n Coffee at 3.\u3000"));
  auto settings = settings_for(ollama.url() + "//", config::CleanupIntensity::High);
  settings.cleanup.ollama_model = "qwen2.5:0.5b";
  const std::string transcript = "coffee \"at\" 2\\ \x01\tactually 3\xC3\xA9\n";

  EXPECT_EQ(try_ollama(settings, transcript), "Coffee at 3.");

  auto requests = ollama.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/chat");
  EXPECT_EQ(requests[0].content_type, "application/json");
  std::string prompt = escaped(SYSTEM_PROMPT) + "\\n\\n" + escaped(TASK_HIGH);
  EXPECT_EQ(requests[0].body,
            R"({"model":"qwen2.5:0.5b","messages":[{"role":"system","content":")" + prompt +
                R"("},{"role":"user","content":"coffee \"at\" 2\\ \u0001\tactually 3)" "\xC3\xA9" R"(\n"}],)"
                R"("stream":false,"options":{"temperature":0.2}})");
}

TEST(TryOllama, SendsNothingForIntensityNoneOrANoTimeLimit) {
  FakeOllama ollama;
  ollama.set_chat(FakeOllama::chat_content("Hello."));
  EXPECT_EQ(try_ollama(settings_for(ollama.url(), config::CleanupIntensity::None), "hello"), std::nullopt);
  EXPECT_EQ(try_ollama(settings_for(ollama.url(), config::CleanupIntensity::Light, 0), "hello"), std::nullopt);
  EXPECT_TRUE(ollama.requests().empty());
}

struct AnswerCase {
  const char* name;
  FakeOllama::Reply reply;
  std::string transcript;
  std::string diagnostic;  // what stderr shows; empty for a silent fallback
};

TEST(TryOllama, AnswersThatFallBack) {
  const std::string long_text = "this is a transcript long enough for any reply";
  auto content = [](const char* text) { return FakeOllama::chat_content(text); };
  const std::vector<AnswerCase> cases = {
      {"server error", {.status = 500, .body = "boom"}, "hello",
       "tavlo-whisper: ollama returned 500 Internal Server Error; using fallback\n"},
      {"missing model", {.status = 404, .body = R"({"error":"model not found"})"}, "hello",
       "tavlo-whisper: ollama returned 404 Not Found; using fallback\n"},
      {"code without phrase", {.status = 599}, "hello",
       "tavlo-whisper: ollama returned 599 <unknown status code>; using fallback\n"},
      {"not json", {.body = "hello"}, "hello", ""},
      {"no content", {.body = R"({"message":{"role":"assistant"}})"}, "hello", ""},
      {"content not text", {.body = R"({"message":{"content":5}})"}, "hello", ""},
      {"message not object", {.body = R"({"message":"hello"})"}, "hello", ""},
      {"array", {.body = R"([{"message":{"content":"hello"}}])"}, "hello", ""},
      {"blank content", content("   "), "hello",
       "tavlo-whisper: ollama output rejected (empty output for non-empty input); using fallback\n"},
      {"too long", content("hello hello"), "hello",
       "tavlo-whisper: ollama output rejected (output longer than 1.5x input); using fallback\n"},
      {"chat reply", content("Sure, here it is: hello"), long_text,
       "tavlo-whisper: ollama output rejected (conversational tell \"sure,\"); using fallback\n"},
  };
  FakeOllama ollama;
  for (const auto& c : cases) {
    ollama.set_chat(c.reply);
    CaptureStderr();
    auto result = try_ollama(settings_for(ollama.url()), c.transcript);
    EXPECT_EQ(GetCapturedStderr(), c.diagnostic) << c.name;
    EXPECT_EQ(result, std::nullopt) << c.name;
  }
}

TEST(TryOllama, IgnoresMembersItDoesNotRead) {
  FakeOllama ollama;
  ollama.set_chat(
      {.body = R"({"done":true,"message":{"images":null,"content":"Hello there.","role":"x"},"x":[1]})"});
  EXPECT_EQ(try_ollama(settings_for(ollama.url()), "hello there"), "Hello there.");
}

TEST(TryOllama, SilentWhenTheServerCannotBeReachedInTime) {
  DeadPort refusing(DeadPort::Kind::Refusing);
  DeadPort silent(DeadPort::Kind::Silent);
  FakeOllama slow_head;
  slow_head.set_chat({.body = FakeOllama::chat_content("Hello.").body, .head_delay = ms(5000)});
  FakeOllama slow_body;
  slow_body.set_chat({.body = FakeOllama::chat_content("Hello.").body, .body_delay = ms(5000)});
  for (const std::string& url : {refusing.url(), silent.url(), slow_head.url(), slow_body.url()}) {
    CaptureStderr();
    auto result = try_ollama(settings_for(url, config::CleanupIntensity::Light, 300), "hello");
    EXPECT_EQ(GetCapturedStderr(), "") << url;
    EXPECT_EQ(result, std::nullopt) << url;
  }
  EXPECT_EQ(slow_head.requests().size(), 1u);
  EXPECT_EQ(slow_body.requests().size(), 1u);
}

TEST(TryOllama, LoopbackServerIsReachedPastAProxy) {
  testing::DeadProxy proxy;
  FakeOllama ollama;
  ollama.set_chat(FakeOllama::chat_content("Hello."));
  std::string by_name = ollama.url();
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
  for (const std::string& url : {ollama.url(), by_name})
    EXPECT_EQ(try_ollama(settings_for(url), "hello"), "Hello.") << url;
}

}  // namespace
}  // namespace tw::cleanup
