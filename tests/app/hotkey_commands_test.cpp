// The hotkey command bodies over a HotkeyManager with a fake hotkey layer.

#include <gtest/gtest.h>

#include "app/hotkey_commands.h"
#include "config/config.h"
#include "fakes/recording_app.h"
#include "hotkey/fakes.h"
#include "pipeline/handle.h"

namespace tw::app {
namespace {

class HotkeyCommandsTest : public ::testing::Test {
 protected:
  HotkeyCommandsTest() {
    app.states_.config = &config;
    app.states_.audio = &mic;
    app.states_.pipeline = &channel.first;
  }
  testing::RecordingApp app;
  config::ConfigState config;
  testing::FakeMicrophone mic;
  testing::FakeHotkeyLayer layer;
  hotkey::HotkeyManager manager{layer};
  std::pair<pipeline::PipelineHandle, rt::Receiver<pipeline::PipelineCmd>> channel = pipeline::command_channel();
};

TEST_F(HotkeyCommandsTest, ValidateHotkeyAnswersAndRegistersNothing) {
  struct Row {
    nlohmann::json args;
    Result<nlohmann::ordered_json> expected;
  };
  const Row rows[] = {
      {{{"binding", "Ctrl+Alt+D"}}, nullptr},
      {{{"binding", "Ctrl+Alt+Space"}}, nullptr},
      {{{"binding", "Space"}}, fail("hotkey \"Space\" needs at least one modifier (Ctrl/Alt/Shift/Cmd)")},
      {{{"binding", "Ctrl+Nope"}}, fail("cannot parse hotkey \"Ctrl+Nope\": unknown key \"Nope\"")},
      {nlohmann::json::object(), fail("invalid argument \"binding\" for command validate_hotkey: missing")},
      {{{"binding", 5}}, fail("invalid argument \"binding\" for command validate_hotkey: expected a string")},
  };
  for (const auto& row : rows) EXPECT_EQ(validate_hotkey(row.args), row.expected) << row.args.dump();
  EXPECT_TRUE(layer.registered.empty());
  EXPECT_EQ(manager.status(), hotkey::HotkeyStatus{});
  EXPECT_TRUE(app.events().empty());
}

TEST_F(HotkeyCommandsTest, SuspendKeepsTheStatusAndResumeAnnouncesIt) {
  auto initial = get_hotkey_status(manager);
  EXPECT_EQ(initial->dump(), R"({"pushToTalk":{"binding":"","registered":false,"error":null},)"
                             R"("toggle":{"binding":"","registered":false,"error":null}})");

  EXPECT_EQ(resume_hotkeys(app, manager), nlohmann::ordered_json(nullptr));
  EXPECT_EQ(layer.registered.size(), 2u);
  ASSERT_EQ(app.events_named("hotkeys:status").size(), 1u);
  auto registered = get_hotkey_status(manager);
  EXPECT_EQ((*registered)["pushToTalk"]["binding"], "Ctrl+Alt+D");
  EXPECT_EQ((*registered)["toggle"]["registered"], true);

  EXPECT_EQ(suspend_hotkeys(app, manager), nlohmann::ordered_json(nullptr));
  EXPECT_TRUE(layer.registered.empty());
  EXPECT_EQ(get_hotkey_status(manager), registered);
  EXPECT_EQ(app.events_named("hotkeys:status").size(), 1u);
}

}  // namespace
}  // namespace tw::app
