#include "focus/focus.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop_services.h"
#include "fakes/recording_app.h"
#include "inject/main_thread.h"

namespace tw::focus {
namespace {

using Probe = std::optional<std::string>;

// The probe as the pipeline runs it: through a hop, on the main thread.
TEST(Focus, ProbeHopGivesTheFrontmostIdOrNone) {
  tw::testing::FakeDesktopServices desktop;
  tw::testing::RecordingApp app;
  app.states_.desktop = &desktop;
  desktop.set_main_thread_check([&] { return app.on_main_thread(); });
  for (const Probe& id : {Probe("org.example.Editor"), Probe()}) {
    desktop.set_frontmost(id);
    auto got = inject::on_main_thread<Probe>(app, [&] { return frontmost_app_id(app); });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, id);
  }
  EXPECT_EQ(desktop.off_main_calls(), 0);
}

}  // namespace
}  // namespace tw::focus
