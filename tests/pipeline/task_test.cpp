// The pipeline task's state table: which commands open, feed, close and drop a capture,
// and what each one emits. The utterances here hold nothing voiced, so no speech server
// is needed; the road tests cover processing.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline/rig.h"

namespace tw::pipeline::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

std::vector<float> silence(std::size_t n = 16000) { return std::vector<float>(n, 0.0f); }

TEST(PipelineTaskTest, SilentCaptureEndsIdleWithAnEmptyResultAndNoHistoryRow) {
  Rig rig;
  rig.desktop.set_frontmost("org.example.Editor");
  ASSERT_TRUE(rig.handle().start_capture().has_value());
  ASSERT_TRUE(rig.handle().start_capture().has_value());  // ignored: one capture
  auto result = rig.dictate(silence());
  EXPECT_EQ(result.raw, "");
  EXPECT_EQ(result.cleaned, "");
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "idle"}));
  auto results = rig.app.events_named("pipeline:result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].payload.at("rawTranscript"), "");
  EXPECT_EQ(results[0].payload.at("targetApp"), "") << "never the start application";
  EXPECT_EQ(results[0].payload.at("durationMs").get<std::uint64_t>(), result.duration_ms);
  EXPECT_EQ(results[0].text, "{\"rawTranscript\":\"\",\"cleanedText\":\"\",\"durationMs\":" +
                                 std::to_string(result.duration_ms) + ",\"targetApp\":\"\"}")
      << "the record goes out in its declared key order";
  EXPECT_THAT(rig.history_rows(), IsEmpty());
  EXPECT_THAT(rig.app.events_named("error"), IsEmpty());
}

TEST(PipelineTaskTest, StopWithoutCaptureRepliesEmptyAndEmitsNothing) {
  Rig rig;
  auto result = rig.handle().stop_capture();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, UtteranceResult{});
  std::move(PipelineHandle(rig.handle())).stop_capture_nowait();
  ASSERT_TRUE(rig.handle().cancel().has_value());  // no capture: no "idle"
  rig.settle();
  EXPECT_THAT(rig.app.events(), IsEmpty());
}

TEST(PipelineTaskTest, FramesCountOnlyWhileACaptureIsOpen) {
  Rig rig;
  ASSERT_TRUE(rig.handle().push_frames({0.5f}).has_value());  // before Start: dropped
  ASSERT_TRUE(rig.handle().start_capture().has_value());
  ASSERT_TRUE(rig.handle().push_frames({}).has_value());
  ASSERT_TRUE(rig.handle().push_frames({0.0f, 0.0f}).has_value());
  ASSERT_TRUE(rig.handle().cancel().has_value());
  ASSERT_TRUE(rig.handle().push_frames({0.5f}).has_value());  // after Cancel: dropped
  rig.settle();
  auto levels = rig.app.events_named("mic:level");
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].payload.dump(), R"({"rms":0.0})");
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "idle"}));
  EXPECT_THAT(rig.app.events_named("pipeline:result"), IsEmpty()) << "Cancel announces no result";
}

TEST(PipelineTaskTest, MicrophoneOffRefusesTheCapture) {
  Rig rig;
  rig.desktop.set_permissions({.mic = false, .accessibility = true, .input_monitoring = true});
  ASSERT_TRUE(rig.handle().start_capture().has_value());
  ASSERT_TRUE(rig.handle().push_frames({0.5f}).has_value());
  rig.settle();
  EXPECT_EQ(rig.pill_states(), (Strings{"error", "idle"}));
  auto errors = rig.app.events_named("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload.dump(),
            R"({"code":"permission-mic","message":"Microphone is off - turn it on for Tavlo Vadader )"
            R"(under System Settings > Privacy & Security > Microphone"})");
  auto nav = rig.app.events_named("hub:navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0].payload.dump(), R"({"tab":"Privacy"})");
  EXPECT_EQ(rig.app.hub_shown(), 1);
  EXPECT_EQ(rig.audio.stops(), 1);
  EXPECT_EQ(rig.hotkeys.resets(), 1);
  EXPECT_THAT(rig.app.events_named("mic:level"), IsEmpty());
}

TEST(PipelineTaskTest, TestModeSkipsTheMicrophoneCheck) {
  Rig rig;
  rig.app.states_.test_mode = true;
  rig.desktop.set_permissions({.mic = false, .accessibility = false, .input_monitoring = false});
  rig.dictate(silence());
  EXPECT_EQ(rig.pill_states(), (Strings{"listening", "idle"}));
  EXPECT_EQ(rig.audio.stops(), 0);
}

TEST(PipelineTaskTest, ClosedChannelEndsTheTask) {
  std::optional<Rig> rig(std::in_place);
  PipelineHandle kept = rig->handle();
  ASSERT_TRUE(kept.start_capture().has_value());
  // The rig drops its handle, but this clone keeps the task alive until it goes too.
  auto task_done = std::async(std::launch::async, [&] { rig.reset(); });
  EXPECT_EQ(task_done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  { PipelineHandle gone = std::move(kept); }
  task_done.get();
}

// What the warm-up prepares must be warm on the thread that handles the commands, and no
// command may race it.
TEST(PipelineTaskTest, WarmUpRunsOnTheTasksThreadBeforeItsFirstCommand) {
  std::promise<std::thread::id> warming;
  std::promise<void> release;
  auto released = release.get_future().share();
  Rig rig(nullptr, [&warming, released] {
    warming.set_value(std::this_thread::get_id());
    released.wait();
  });
  const auto warm_thread = warming.get_future().get();
  std::thread::id start_thread;
  rig.app.listen("pill:state", [&start_thread](const nlohmann::json& p) {
    if (p.at("state") == "listening") start_thread = std::this_thread::get_id();
  });
  ASSERT_TRUE(rig.handle().start_capture().has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_THAT(rig.pill_states(), IsEmpty()) << "the Start waits behind the warm-up";
  release.set_value();
  ASSERT_TRUE(rig.handle().cancel().has_value());
  rig.settle();
  EXPECT_THAT(rig.pill_states(), ElementsAre("listening", "idle"));
  EXPECT_EQ(start_thread, warm_thread);
}

TEST(PipelineTaskTest, SixtyFifthCommandWaitsUntilTheTaskTakesOne) {
  Rig rig;
  // Hold the task inside its Start: the "listening" emit runs this listener on the task.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  rig.app.listen("pill:state", [&entered, released](const nlohmann::json& p) {
    if (p.at("state") != "listening") return;
    entered.set_value();
    released.wait();
  });
  ASSERT_TRUE(rig.handle().start_capture().has_value());
  entered.get_future().wait();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(rig.handle().push_frames({0.0f}).has_value());
  std::atomic<bool> sent = false;
  std::thread sixty_fifth([&] {
    (void)rig.handle().push_frames({0.0f});
    sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(sent) << "the 65th command waits for a free slot";
  release.set_value();
  sixty_fifth.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(rig.handle().cancel().has_value());
  rig.settle();
  EXPECT_EQ(rig.app.events_named("mic:level").size(), 65u);
}

}  // namespace
}  // namespace tw::pipeline::testing
