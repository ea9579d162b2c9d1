// HotkeyManager against a fake hotkey layer, a fake microphone and a real pipeline
// command channel whose receiving end stands in for the pipeline task.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "config/config.h"
#include "fakes/recording_app.h"
#include "hotkey/fakes.h"
#include "hotkey/manager.h"
#include "pipeline/handle.h"

namespace tw::hotkey {
namespace {

using namespace std::chrono_literals;
using platform::ShortcutState;
using M = HotkeyMachine;
using E = MachineEvent;

TEST(HotkeyMachineTest, TransitionTable) {
  struct Row {
    M state;
    E event;
    Transition expected;
  };
  const Row rows[] = {
      {M::Idle, E::PttPressed, {M::Held, Action::Start}},
      {M::Idle, E::PttReleased, {M::Idle, Action::None}},
      {M::Idle, E::TogglePressed, {M::Toggled, Action::Start}},
      {M::Held, E::PttPressed, {M::Held, Action::None}},
      {M::Held, E::PttReleased, {M::Idle, Action::Stop}},
      {M::Held, E::TogglePressed, {M::Held, Action::None}},
      {M::Toggled, E::PttPressed, {M::Toggled, Action::None}},
      {M::Toggled, E::PttReleased, {M::Toggled, Action::None}},
      {M::Toggled, E::TogglePressed, {M::Idle, Action::Stop}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(transition(r.state, r.event), r.expected)
        << "state " << int(r.state) << " event " << int(r.event);
  }
}

enum class Key { Ptt, Toggle, Other };
enum class Cmd { Start, Stop };

class HotkeyManagerTest : public ::testing::Test {
 protected:
  HotkeyManagerTest() {
    app.states_.config = &config;
    app.states_.audio = &mic;
    app.states_.pipeline = &handle;
  }

  void set_bindings(std::string ptt, std::string toggle) {
    std::lock_guard lock(config.mu);
    config.config.hotkeys.push_to_talk = std::move(ptt);
    config.config.hotkeys.toggle = std::move(toggle);
  }

  void send(Key key, ShortcutState state) {
    auto text = key == Key::Ptt ? "Ctrl+Alt+D" : key == Key::Toggle ? "Ctrl+Alt+Space" : "Ctrl+Alt+X";
    manager.on_shortcut(app, *platform::parse_shortcut(text), state);
  }

  // The starts and stops the pipeline received (audio left out): the expected number,
  // then nothing more for a while (they travel through runtime tasks).
  std::vector<Cmd> received(std::size_t expected) {
    std::vector<Cmd> out;
    while (out.size() < expected) {
      auto c = rx.recv_for(5s);
      if (!c) break;
      if (!std::holds_alternative<pipeline::cmd::Frames>(*c)) out.push_back(take(*c));
    }
    std::this_thread::sleep_for(50ms);
    while (auto c = rx.try_recv())
      if (!std::holds_alternative<pipeline::cmd::Frames>(*c)) out.push_back(take(*c));
    return out;
  }

  static Cmd take(pipeline::PipelineCmd& c) {
    if (std::holds_alternative<pipeline::cmd::Start>(c)) return Cmd::Start;
    EXPECT_TRUE(std::holds_alternative<pipeline::cmd::Stop>(c));
    if (auto* stop = std::get_if<pipeline::cmd::Stop>(&c)) {
      EXPECT_FALSE(stop->reply.has_value());
    }
    return Cmd::Stop;
  }

  testing::RecordingApp app;
  config::ConfigState config;
  testing::FakeMicrophone mic;
  testing::FakeHotkeyLayer layer;
  HotkeyManager manager{layer};
  std::pair<pipeline::PipelineHandle, rt::Receiver<pipeline::PipelineCmd>> channel = pipeline::command_channel();
  pipeline::PipelineHandle& handle = channel.first;
  rt::Receiver<pipeline::PipelineCmd>& rx = channel.second;
};

TEST_F(HotkeyManagerTest, EventSequencesDriveMicrophoneAndPipeline) {
  using S = ShortcutState;
  struct Row {
    const char* name;
    std::vector<std::pair<Key, S>> events;
    std::vector<Cmd> commands;
    M final_state;
  };
  const std::vector<Row> rows = {
      {"hold and release", {{Key::Ptt, S::Pressed}, {Key::Ptt, S::Released}}, {Cmd::Start, Cmd::Stop}, M::Idle},
      {"key repeat while held",
       {{Key::Ptt, S::Pressed}, {Key::Ptt, S::Pressed}, {Key::Ptt, S::Pressed}, {Key::Ptt, S::Released}},
       {Cmd::Start, Cmd::Stop}, M::Idle},
      {"toggle press, release, press",
       {{Key::Toggle, S::Pressed}, {Key::Toggle, S::Released}, {Key::Toggle, S::Pressed}},
       {Cmd::Start, Cmd::Stop}, M::Idle},
      {"push-to-talk during a toggle capture is ignored",
       {{Key::Toggle, S::Pressed}, {Key::Ptt, S::Pressed}, {Key::Ptt, S::Released}},
       {Cmd::Start}, M::Toggled},
      {"toggle during a hold is ignored; the release ends it",
       {{Key::Ptt, S::Pressed}, {Key::Toggle, S::Pressed}, {Key::Ptt, S::Released}},
       {Cmd::Start, Cmd::Stop}, M::Idle},
      {"release while idle", {{Key::Ptt, S::Released}}, {}, M::Idle},
      {"a shortcut of neither binding", {{Key::Other, S::Pressed}, {Key::Other, S::Released}}, {}, M::Idle},
  };
  manager.register_from_config(app);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    mic.starts = 0;
    mic.stops = 0;
    for (auto [key, state] : row.events) send(key, state);
    auto commands = received(row.commands.size());
    EXPECT_EQ(commands, row.commands);
    EXPECT_EQ(mic.starts, std::ranges::count(row.commands, Cmd::Start));
    EXPECT_EQ(mic.stops, std::ranges::count(row.commands, Cmd::Stop));
    EXPECT_EQ(manager.machine(), row.final_state);
    manager.reset_machine();
  }
}

// The pipeline is busy (its channel full) while the user makes quick dictations, by
// push-to-talk and by toggle: each becomes a capture of its own, in key order, holding its
// own audio, once the pipeline takes commands again, however long that takes.
TEST_F(HotkeyManagerTest, EveryPressBecomesADictationWhileThePipelineIsBusy) {
  using S = ShortcutState;
  manager.register_from_config(app);
  const std::vector<std::vector<std::pair<Key, S>>> dictations = {
      {{Key::Ptt, S::Pressed}, {Key::Ptt, S::Released}},
      {{Key::Toggle, S::Pressed}, {Key::Toggle, S::Released}, {Key::Toggle, S::Pressed}},
      {{Key::Ptt, S::Pressed}, {Key::Ptt, S::Released}},
      {{Key::Ptt, S::Pressed}, {Key::Ptt, S::Released}},
  };
  for (std::size_t i = 0; i < pipeline::CHANNEL_CAPACITY; ++i) ASSERT_TRUE(handle.push_frames({}));
  for (const auto& keys : dictations)
    for (auto [key, state] : keys) send(key, state);
  EXPECT_EQ(manager.machine(), M::Idle);
  std::this_thread::sleep_for(1500ms);  // the pipeline still busy

  for (std::size_t i = 0; i < pipeline::CHANNEL_CAPACITY; ++i) ASSERT_TRUE(rx.recv_for(5s));
  // Each capture as the pipeline sees it: the numbers in the chunks between Start and Stop.
  std::vector<std::vector<float>> captures;
  bool open = false;
  while (auto c = rx.recv_for(captures.size() == dictations.size() && !open ? 300ms : 5s)) {
    if (std::holds_alternative<pipeline::cmd::Start>(*c)) {
      EXPECT_FALSE(open) << "a Start inside a capture";
      captures.emplace_back();
      open = true;
    } else if (auto* frames = std::get_if<pipeline::cmd::Frames>(&*c)) {
      EXPECT_TRUE(open) << "audio outside its capture";
      if (open) captures.back().insert(captures.back().end(), frames->samples.begin(), frames->samples.end());
    } else {
      EXPECT_TRUE(open) << "a Stop without its Start";
      open = false;
    }
  }
  EXPECT_FALSE(open);
  EXPECT_EQ(captures, (std::vector<std::vector<float>>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  EXPECT_EQ(mic.starts, 4);
  EXPECT_EQ(mic.stops, 4);
}

TEST_F(HotkeyManagerTest, RegistrationStatusFromTheSettings) {
  struct Row {
    std::string ptt, toggle;
    std::set<std::string> taken;
    HotkeyStatus expected;
  };
  const Row rows[] = {
      {"Ctrl+Alt+D", "Ctrl+Alt+Space", {}, {{"Ctrl+Alt+D", true, {}}, {"Ctrl+Alt+Space", true, {}}}},
      {"Space", "ctrl+alt+f5", {},
       {{"Space", false, "hotkey \"Space\" needs at least one modifier (Ctrl/Alt/Shift/Cmd)"},
        {"ctrl+alt+f5", true, {}}}},
      {"Ctrl+Foo", "Ctrl+Alt+Space", {"Ctrl+Alt+Space"},
       {{"Ctrl+Foo", false, "cannot parse hotkey \"Ctrl+Foo\": unknown key \"Foo\""},
        {"Ctrl+Alt+Space", false, "registration failed (combo may be taken): taken by another program"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ptt + " / " + row.toggle);
    set_bindings(row.ptt, row.toggle);
    layer.taken = row.taken;
    int unregisters = layer.unregisters;
    std::size_t events = app.events_named("hotkeys:status").size();

    EXPECT_EQ(manager.register_from_config(app), row.expected);
    EXPECT_EQ(manager.status(), row.expected);
    EXPECT_EQ(layer.unregisters, unregisters + 1);
    auto emitted = app.events_named("hotkeys:status");
    ASSERT_EQ(emitted.size(), events + 1);
    EXPECT_EQ(emitted.back().text, to_json(row.expected).dump()) << "declared key order";
    std::size_t ok = row.expected.push_to_talk.registered + row.expected.toggle.registered;
    EXPECT_EQ(layer.registered.size(), ok);
  }
}

TEST_F(HotkeyManagerTest, StatusJsonKeepsDeclaredOrder) {
  HotkeyStatus s{{"Ctrl+Alt+D", true, {}}, {"Space", false, "bad"}};
  EXPECT_EQ(to_json(s).dump(),
            R"({"pushToTalk":{"binding":"Ctrl+Alt+D","registered":true,"error":null},)"
            R"("toggle":{"binding":"Space","registered":false,"error":"bad"}})");
}

TEST_F(HotkeyManagerTest, OneBindingForBothActsAsPushToTalk) {
  set_bindings("Ctrl+Alt+D", "ctrl+ALT+d");
  manager.register_from_config(app);
  send(Key::Ptt, ShortcutState::Pressed);
  EXPECT_EQ(manager.machine(), M::Held);
  send(Key::Ptt, ShortcutState::Released);
  EXPECT_EQ(received(2), (std::vector{Cmd::Start, Cmd::Stop}));
}

TEST_F(HotkeyManagerTest, SuspendDuringAHoldStopsAndUnregisters) {
  manager.register_from_config(app);
  send(Key::Ptt, ShortcutState::Pressed);
  auto before = manager.status();
  std::size_t events = app.events().size();

  manager.suspend(app);
  EXPECT_EQ(received(2), (std::vector{Cmd::Start, Cmd::Stop}));
  EXPECT_EQ(mic.stops, 1);
  EXPECT_EQ(manager.machine(), M::Idle);
  EXPECT_TRUE(layer.registered.empty());
  EXPECT_EQ(manager.status(), before);
  EXPECT_TRUE(before.push_to_talk.registered);
  EXPECT_EQ(app.events().size(), events);

  // Nothing is registered any more, so a late event of the old binding does nothing.
  send(Key::Ptt, ShortcutState::Pressed);
  EXPECT_EQ(received(0), std::vector<Cmd>{});
  EXPECT_EQ(manager.machine(), M::Idle);
}

TEST_F(HotkeyManagerTest, SuspendWhileIdleStopsNothing) {
  manager.register_from_config(app);
  manager.suspend(app);
  EXPECT_EQ(mic.stops, 0);
  EXPECT_EQ(received(0), std::vector<Cmd>{});
}

TEST_F(HotkeyManagerTest, FailedMicrophoneStillAsksThePipeline) {
  mic.start_error = "no input device available";
  manager.register_from_config(app);
  send(Key::Toggle, ShortcutState::Pressed);
  EXPECT_EQ(received(1), std::vector{Cmd::Start});
  auto errors = app.events_named("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload, (nlohmann::json{{"code", "mic"}, {"message", "no input device available"}}));
  EXPECT_EQ(manager.machine(), M::Toggled);
}

TEST_F(HotkeyManagerTest, ReRegistrationKeepsARunningCapture) {
  manager.register_from_config(app);
  send(Key::Ptt, ShortcutState::Pressed);
  manager.register_from_config(app);
  EXPECT_EQ(manager.machine(), M::Held);
  send(Key::Ptt, ShortcutState::Released);
  EXPECT_EQ(received(2), (std::vector{Cmd::Start, Cmd::Stop}));
}

TEST_F(HotkeyManagerTest, ReleaseAfterAResetDoesNothing) {
  manager.register_from_config(app);
  send(Key::Ptt, ShortcutState::Pressed);
  manager.reset_machine();
  send(Key::Ptt, ShortcutState::Released);
  EXPECT_EQ(received(1), std::vector{Cmd::Start});
  EXPECT_EQ(mic.stops, 0);
}

// A dictation that cannot run is not dropped in silence: the user is told, and the
// microphone does not stay open, even while toggle still counts as on.
TEST_F(HotkeyManagerTest, PipelineGoneTellsTheUserAndClosesTheMicrophone) {
  manager.register_from_config(app);
  { auto gone = std::move(rx); }
  send(Key::Ptt, ShortcutState::Pressed);
  send(Key::Ptt, ShortcutState::Released);
  EXPECT_EQ(mic.starts, 1);
  EXPECT_EQ(manager.machine(), M::Idle);

  send(Key::Toggle, ShortcutState::Pressed);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (app.events_named("error").size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  auto errors = app.events_named("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors.back().text, R"({"code":"pipeline","message":"pipeline task is not running"})");
  EXPECT_GE(mic.stops, mic.starts.load()) << "a microphone stayed open";
}

TEST_F(HotkeyManagerTest, SlowTasksNeverHoldAStartBack) {
  // Twice the task pool's core of slow tasks on each pool, as long downloads and pulls are:
  // the press still reaches the pipeline while they all run, and they all finish after.
  const std::size_t slow = 2 * rt::Runtime::global().tasks().limits().core;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::vector<rt::JoinHandle<void>> tasks;
  for (std::size_t i = 0; i < slow; ++i) {
    tasks.push_back(rt::spawn([gate] { gate.wait(); }));
    tasks.push_back(rt::spawn_blocking([gate] { gate.wait(); }));
  }
  manager.register_from_config(app);
  send(Key::Ptt, ShortcutState::Pressed);
  auto start = rx.recv_for(5s);
  bool started = start && std::holds_alternative<pipeline::cmd::Start>(*start);
  release.set_value();
  EXPECT_TRUE(started) << "the Start waited behind slow tasks";
  send(Key::Ptt, ShortcutState::Released);
  auto after = received(started ? 1 : 2);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), Cmd::Stop);
  for (auto& t : tasks) EXPECT_TRUE(t.join());
}

}  // namespace
}  // namespace tw::hotkey
