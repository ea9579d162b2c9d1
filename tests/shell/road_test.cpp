// The whole road with real words: the push-to-talk hotkey held with xdotool, espeak-ng's
// "hello world" spoken into the program's microphone, the text in another program's window
// and the row in the history; and the pill on screen while the key is held.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/fixture.h"
#include "shell/microphone.h"
#include "stt/binary.h"
#include "stt/support.h"
#include "vad/speech.h"
#include "x11/support.h"

#include <thread>

namespace tw::shell::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Rows = std::vector<std::pair<std::string, std::string>>;

bool xdotool(std::vector<std::string> args) {
  auto r = proc::run({"xdotool", std::move(args)});
  return r && r->status.success();
}

// raw and cleaned text of every history row, oldest first.
Rows history_rows(const fs::path& db) {
  Rows rows;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT raw, cleaned FROM history ORDER BY id", -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return rows;
}

class RoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { speech_ = new std::vector<float>(vad::testing::speak("hello world").samples); }
  static void TearDownTestSuite() { delete speech_; }

  // The defaults, except that onboarding is done (no hub takes the focus) and Ollama's
  // address is a closed port, so the rule formatter cleans.
  void configure(const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json c = onboarded();
    c["cleanup"] = {{"ollamaUrl", "http://127.0.0.1:" + std::to_string(*stt::free_port())}};
    c.merge_patch(extra);
    home.write_config(c);
  }

  std::unique_ptr<App> start(const SpeechServer& server, EnvChanges env = {}) {
    auto mic_env = mic.env();
    env.insert(env.end(), mic_env.begin(), mic_env.end());
    auto app = std::make_unique<App>(home, &server, Launch{.env = env});
    EXPECT_TRUE(app->wait_for_line(kReadyLine));
    auto tray = tray_of(*app);
    EXPECT_TRUE(tray && settled_server(*app, server, *tray));
    pill = x.find(app->pid(), kPillTitle).value_or(0);
    EXPECT_NE(pill, 0u);
    return app;
  }

  // The stand-in server answers only once open_gate() has been called.
  std::unique_ptr<App> start_gated(const SpeechServer& server) {
    return start(server, {{"TW_SPHINX_HOLD_FILE", (gate / "answer").string()}});
  }
  void open_gate() { stt::testing::write_file(gate / "answer", ""); }

  // Holds the hotkey until the pill shows that it listens.
  bool hold() { return xdotool({"keydown", "ctrl+alt+d"}) && eventually([&] { return x.viewable(pill); }); }
  bool release() { return xdotool({"keyup", "ctrl+alt+d"}); }

  void dictate() {
    ASSERT_TRUE(hold()) << "the pill never showed";
    mic.play(*speech_);
    ASSERT_TRUE(release());
  }

  static std::vector<float>* speech_;
  Home home;
  TempDir gate{"tw-shell-gate"};
  Microphone mic{"road"};
  XProbe x;
  unsigned long pill = 0;
};

std::vector<float>* RoadTest::speech_ = nullptr;

TEST_F(RoadTest, PillShowsBottomCentreWhileHeldAndLetsClicksThroughAwayFromThePointer) {
  configure();
  auto server = SpeechServer::sphinx();
  auto app = start(server);
  ASSERT_TRUE(xdotool({"mousemove", "3", "3"}));
  ASSERT_TRUE(hold());
  auto g = x.geometry(pill);
  auto screen = x.screen();
  EXPECT_EQ(g.width, 220);
  EXPECT_EQ(g.height, 56);
  EXPECT_EQ(g.x, (screen.width - g.width) / 2);
  EXPECT_EQ(g.y, screen.height - g.height - 80);
  int cx = g.x + g.width / 2, cy = g.y + g.height / 2;

  EXPECT_TRUE(eventually([&] { return x.input_rects(pill).empty(); })) << "the pointer is away: click-through";
  // The window manager copies the client's input shape to its frame in its own time.
  EXPECT_TRUE(eventually([&] { return x.toplevel_at(cx, cy) != x.toplevel_of(pill); }))
      << "a click there goes to what lies below";
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(cx), std::to_string(cy)}));
  EXPECT_TRUE(eventually([&] { return !x.input_rects(pill).empty(); })) << "the pointer is on the pill";
  EXPECT_TRUE(eventually([&] { return x.toplevel_at(cx, cy) == x.toplevel_of(pill); }));
  ASSERT_TRUE(xdotool({"mousemove", "3", "3"}));
  EXPECT_TRUE(eventually([&] { return x.input_rects(pill).empty(); }));

  ASSERT_TRUE(release());
  EXPECT_TRUE(eventually([&] { return !x.viewable(pill); })) << "nothing was said: idle hides the pill";
}

TEST_F(RoadTest, SpokenWordsReachTheFocusedWindowByPasteAndByTyping) {
  for (std::string method : {"paste", "type"}) {
    SCOPED_TRACE(method);
    configure({{"injection", {{"method", method}}}});
    auto server = SpeechServer::sphinx();
    auto app = start(server);
    tw::testing::TestWindow target;
    ASSERT_TRUE(target.ready());
    dictate();
    EXPECT_TRUE(target.wait_for_text("Hello world.")) << "the field holds: " << target.text();
    EXPECT_TRUE(eventually([&] { return !history_rows(home.history_db()).empty(); }));
    EXPECT_THAT(history_rows(home.history_db()), ElementsAre(Pair("hello world", "Hello world.")));
    app.reset();
    fs::remove(home.history_db());
  }
}

TEST_F(RoadTest, FocusMovedDuringTranscriptionInsertsNothingAndKeepsTheRow) {
  configure();
  auto server = SpeechServer::sphinx();
  auto app = start_gated(server);
  tw::testing::TestWindow target;
  ASSERT_TRUE(target.ready());
  dictate();
  tw::testing::TestWindow other("TwOtherWindow");
  ASSERT_TRUE(other.ready());
  ASSERT_TRUE(eventually([&] { return x.active_window() == other.xid(); }));
  open_gate();

  EXPECT_TRUE(app->wait_for_line("tavlo-whisper: focus changed during transcription; injection skipped"));
  EXPECT_TRUE(eventually([&] { return !history_rows(home.history_db()).empty(); }));
  EXPECT_THAT(history_rows(home.history_db()), ElementsAre(Pair("hello world", "Hello world.")));
  EXPECT_EQ(target.text(), "");
  EXPECT_EQ(other.text(), "");
}

// Back-to-back dictation: the user already holds the next push-to-talk while the previous
// text is pasted or typed (the stand-in server's answer waits for the gate file, so the
// overlap does not hang on timing). The first text arrives whole, both rows are kept, and
// after the last release nothing listens any more.
TEST_F(RoadTest, TheNextHoldDuringAnInjectionLosesNothing) {
  for (std::string method : {"paste", "type"}) {
    SCOPED_TRACE(method);
    configure({{"injection", {{"method", method}}}});
    auto server = SpeechServer::sphinx();
    fs::remove(gate / "answer");
    auto app = start_gated(server);
    tw::testing::TestWindow target;
    ASSERT_TRUE(target.ready());
    dictate();
    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+d"})) << "the next hold";
    std::this_thread::sleep_for(800ms);  // past the auto-repeat delay of the held key
    open_gate();

    EXPECT_TRUE(target.wait_for_text("Hello world.")) << "the field holds: " << target.text();
    std::this_thread::sleep_for(500ms);  // the pipeline opens the held capture after the injection
    mic.play(*speech_);
    ASSERT_TRUE(release());
    EXPECT_TRUE(eventually([&] { return history_rows(home.history_db()).size() == 2; }, 30s));
    EXPECT_THAT(history_rows(home.history_db()),
                ElementsAre(Pair("hello world", "Hello world."), Pair("hello world", "Hello world.")));
    EXPECT_TRUE(eventually([&] { return target.text().size() > std::string("Hello world.").size(); }))
        << "the second text: " << target.text();
    EXPECT_TRUE(eventually([&] { return !x.viewable(pill); }, 15s)) << "the pill still shows after the last release";
    EXPECT_EQ(tw::testing::effective_modifiers(), 0u) << "a modifier was left pressed";
    app.reset();
    fs::remove(home.history_db());
  }
}

}  // namespace
}  // namespace tw::shell::testing
