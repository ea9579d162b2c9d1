#include "app/autostart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/second_instance.h"
#include "fakes/recording_app.h"

namespace tw::run {
namespace {

// Records what was asked; the real backend is tested with the platform services.
class ScriptedAutostart : public Autostart {
 public:
  std::vector<std::string> calls;
  std::string failure;  // empty: succeed
  Result<void> enable() override { return answer("enable"); }
  Result<void> disable() override { return answer("disable"); }
  Result<bool> is_enabled() override { return false; }

 private:
  Result<void> answer(std::string call) {
    calls.push_back(std::move(call));
    if (failure.empty()) return {};
    return fail(failure);
  }
};

TEST(SyncAutostart, AsksTheServiceAndReportsFailuresOnStderr) {
  struct Case {
    bool enabled;
    std::string failure;
    std::string call;
    std::string err;
  };
  const Case cases[] = {
      {true, "", "enable", ""},
      {false, "", "disable", ""},
      {true, "disk full", "enable", "tavlo-whisper: autostart true failed: disk full\n"},
      {false, "cannot remove x: Permission denied", "disable",
       "tavlo-whisper: autostart false failed: cannot remove x: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call + " / " + c.failure);
    ScriptedAutostart service;
    service.failure = c.failure;
    ::testing::internal::CaptureStderr();
    sync_autostart(service, c.enabled);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(service.calls, std::vector<std::string>{c.call});
  }
}

TEST(SecondInstance, ShowsTheHubOnTheMainThreadWhateverTheArguments) {
  tw::testing::RecordingApp app;
  std::thread listener([&] { on_second_instance(app, {"tavlo-whisper", "--hidden", "x"}, "/tmp"); });
  listener.join();
  app.drain_main();
  EXPECT_EQ(app.hub_shown(), 1);
  EXPECT_TRUE(app.events().empty());

  app.set_post_fails(true);  // shutting down: dropped, no crash
  on_second_instance(app, {}, "");
  app.set_post_fails(false);
  app.drain_main();
  EXPECT_EQ(app.hub_shown(), 1);
}

}  // namespace
}  // namespace tw::run
