// The listening commands over the real pipeline task, with the audio and hotkey controls
// faked. The captures hold nothing voiced, so no speech server is needed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/listening_commands.h"
#include "config/config.h"
#include "fakes/fake_controls.h"
#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "pipeline/pipeline.h"

namespace tw::app {
namespace {

using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

class ListeningCommandsTest : public ::testing::Test {
 protected:
  ListeningCommandsTest() {
    auto& s = app.states_;
    s.config = &config;
    s.injection = &injection;
    s.audio = &audio;
    s.hotkeys = &hotkeys;
    s.desktop = &desktop;
    auto running = pipeline::start_task(app);
    handle.emplace(std::move(running.handle));
    task = std::move(running.thread);
    s.pipeline = &*handle;
  }
  ~ListeningCommandsTest() override { end_task(); }

  void end_task() {
    if (!handle) return;
    app.states_.pipeline = nullptr;
    handle.reset();
    task.join();
  }

  Strings pill_states() const {
    Strings out;
    for (auto& e : app.events_named("pill:state")) out.push_back(e.payload.at("state"));
    return out;
  }

  testing::RecordingApp app;
  config::ConfigState config;
  pipeline::InjectionState injection;
  testing::FakeCaptureControl audio;
  testing::FakeMachineControl hotkeys;
  testing::FakeDesktopServices desktop;
  std::optional<pipeline::PipelineHandle> handle;
  std::thread task;
};

TEST_F(ListeningCommandsTest, StartThenStopRunsOneCaptureAndWaitsForItsResult) {
  auto started = start_listening(app);
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(started->is_null());
  EXPECT_EQ(audio.starts(), 1);
  ASSERT_TRUE(handle->push_frames(std::vector<float>(1600, 0.0f)).has_value());

  auto stopped = stop_listening(app);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_TRUE(stopped->is_null());
  EXPECT_EQ(audio.stops(), 1);
  // The reply comes after processing: the result is already announced.
  EXPECT_EQ(app.events_named("pipeline:result").size(), 1u);
  EXPECT_EQ(pill_states(), (Strings{"listening", "idle"}));
}

TEST_F(ListeningCommandsTest, AudioFailureIsReportedAndTheCaptureStillOpens) {
  audio.set_start_error("no input device");
  auto started = start_listening(app);
  ASSERT_TRUE(started.has_value()) << started.error();
  auto errors = app.events_named("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload.dump(), R"({"code":"mic","message":"no input device"})");
  auto cancelled = cancel_listening(app);
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ(audio.stops(), 1);
  ASSERT_TRUE(handle->stop_capture().has_value());  // Cancel is not waited for
  EXPECT_EQ(pill_states(), (Strings{"listening", "idle"})) << "the error changes no pill state";
}

TEST_F(ListeningCommandsTest, CommandsFailOnceTheTaskHasEnded) {
  end_task();
  // A handle whose receiving side is gone, as after the task ended.
  auto [dead, rx] = pipeline::command_channel();
  { auto gone = std::move(rx); }
  app.states_.pipeline = &dead;
  for (auto* command : {&start_listening, &stop_listening, &cancel_listening}) {
    auto r = (*command)(app);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "pipeline task is not running");
  }
  EXPECT_EQ(audio.starts(), 1);
  EXPECT_EQ(audio.stops(), 2);
}

}  // namespace
}  // namespace tw::app
