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

#include <string>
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
  static void SetUpTestSuite() {
    speech_ = new std::vector<float>(vad::testing::speak("hello world").samples);
    phrases_ = new std::vector<Phrase>;
    for (const char* words : {"hello world", "good morning", "testing one two three", "open the door"})
      phrases_->push_back({words, vad::testing::speak(words, 0.3).samples});
  }
  static void TearDownTestSuite() {
    delete speech_;
    delete phrases_;
  }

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

  struct Phrase {
    std::string words;
    std::vector<float> speech;  // short silences around it, for dictations in quick succession
  };
  // Waits for a history row per phrase spoken and checks that their words are the ones
  // spoken, in order; the rows as they are then.
  Rows rows_heard(const std::vector<std::string>& spoken) {
    EXPECT_TRUE(eventually([&] { return history_rows(home.history_db()).size() == spoken.size(); }, 60s))
        << history_rows(home.history_db()).size() << " rows";
    Rows rows = history_rows(home.history_db());
    std::vector<std::string> heard;
    for (const auto& row : rows) heard.push_back(row.first);
    EXPECT_EQ(heard, spoken);
    return rows;
  }

  static std::vector<float>* speech_;
  static std::vector<Phrase>* phrases_;
  Home home;
  TempDir gate{"tw-shell-gate"};
  Microphone mic{"road"};
  XProbe x;
  unsigned long pill = 0;
};

std::vector<float>* RoadTest::speech_ = nullptr;
std::vector<RoadTest::Phrase>* RoadTest::phrases_ = nullptr;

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

// Where a hotkey comes from: the XTEST device (xdotool, as VNC servers and on-screen
// keyboards type) or the user's own keyboard.
enum class Hand { Xtest, User };

// A chord held and let go as people do: D first, the modifiers `lag` later.
class Chord {
 public:
  Chord(Hand hand, std::string keys) : hand_(hand), keys_(std::move(keys)) {}
  bool ready() const { return hand_ == Hand::Xtest || user_.ready(); }
  bool down() {
    if (hand_ == Hand::Xtest) return xdotool({"keydown", keys_});
    user_.down(keys_);
    return true;
  }
  bool up(std::chrono::milliseconds lag = 40ms) {
    auto plus = keys_.rfind('+');
    std::string key = keys_.substr(plus + 1), mods = keys_.substr(0, plus);
    if (hand_ == Hand::Xtest) {
      if (!xdotool({"keyup", key})) return false;
      std::this_thread::sleep_for(lag);
      return xdotool({"keyup", mods});
    }
    user_.up(key);
    std::this_thread::sleep_for(lag);
    user_.up(mods);
    return true;
  }
  bool press() { return down() && up(0ms); }

 private:
  Hand hand_;
  std::string keys_;
  tw::testing::UserKeyboard user_;
};

std::string cleaned_in_order(const Rows& rows) {
  std::string all;
  for (const auto& [raw, cleaned] : rows) all += cleaned;
  return all;
}

struct BackToBack {
  const char* method;
  Hand hand;
};

class BackToBackTest : public RoadTest, public ::testing::WithParamInterface<BackToBack> {};

// Ten dictations in a row, each push-to-talk pressed 0.2 s after the previous release, so
// the next hold begins while the previous text goes in; then one more after a pause. Every
// text reaches the window, in the order spoken, and no key is left down on any device,
// neither afterwards nor after the program has ended.
TEST_P(BackToBackTest, EveryTextReachesTheWindowInOrderAndNoKeyStaysDown) {
  configure({{"injection", {{"method", GetParam().method}}}});
  // Each answer comes as the modifiers of the last release go up and about when the next
  // press comes, so the text goes in while keys change.
  auto server = SpeechServer::sphinx(100);
  auto app = start(server);
  tw::testing::TestWindow target;
  ASSERT_TRUE(target.ready());
  Chord ptt(GetParam().hand, "ctrl+alt+d");
  ASSERT_TRUE(ptt.ready());
  std::vector<std::string> spoken;
  constexpr int kDictations = 11;
  for (int i = 0; i < kDictations; ++i) {
    if (i == kDictations - 1) std::this_thread::sleep_for(3s);
    ASSERT_TRUE(ptt.down());
    if (i == 0) {
      ASSERT_TRUE(eventually([&] { return x.viewable(pill); })) << "the pill never showed";
    }
    std::this_thread::sleep_for(300ms);  // the microphone opens
    const Phrase& phrase = (*phrases_)[static_cast<std::size_t>(i) % phrases_->size()];
    mic.play(phrase.speech);
    ASSERT_TRUE(ptt.up());
    spoken.push_back(phrase.words);
    std::this_thread::sleep_for(200ms);
  }
  Rows rows = rows_heard(spoken);
  ASSERT_EQ(rows.size(), spoken.size());
  std::string expected = cleaned_in_order(rows);
  EXPECT_TRUE(target.wait_for_text(expected)) << "expected: " << expected << "\nthe field holds: " << target.text();
  EXPECT_TRUE(eventually([&] { return tw::testing::keys_left_down().empty(); }, 3s))
      << tw::testing::keys_left_down();
  EXPECT_FALSE(app->has_line("injection failed")) << "a hop failed";
  app.reset();
  EXPECT_EQ(tw::testing::keys_left_down(), "") << "after the exit";
}

INSTANTIATE_TEST_SUITE_P(Modes, BackToBackTest,
                         ::testing::Values(BackToBack{"paste", Hand::Xtest}, BackToBack{"type", Hand::Xtest},
                                           BackToBack{"auto", Hand::Xtest}, BackToBack{"paste", Hand::User},
                                           BackToBack{"type", Hand::User}, BackToBack{"auto", Hand::User}),
                         [](const auto& info) {
                           return std::string(info.param.method) + (info.param.hand == Hand::Xtest ? "_xtest" : "_user");
                         });

// A slow speech server holds the first answer while the user dictates three more times,
// by push-to-talk and by toggle: every press becomes a dictation, and all four texts arrive
// in order once the server answers.
TEST_F(RoadTest, QuickDictationsBehindASlowOneAllArrive) {
  configure({{"injection", {{"method", "paste"}}}});
  auto server = SpeechServer::sphinx();
  auto app = start_gated(server);
  tw::testing::TestWindow target;
  ASSERT_TRUE(target.ready());
  Chord ptt(Hand::Xtest, "ctrl+alt+d"), toggle(Hand::Xtest, "ctrl+alt+space");
  std::vector<std::string> spoken;
  auto say = [&](std::size_t n) {
    mic.play((*phrases_)[n].speech);
    spoken.push_back((*phrases_)[n].words);
  };
  ASSERT_TRUE(ptt.down());
  ASSERT_TRUE(eventually([&] { return x.viewable(pill); }));
  std::this_thread::sleep_for(300ms);
  say(0);
  ASSERT_TRUE(ptt.up());
  for (std::size_t n = 1; n <= 3; ++n) {
    std::this_thread::sleep_for(300ms);
    Chord& key = n == 2 ? toggle : ptt;
    ASSERT_TRUE(n == 2 ? key.press() : key.down());
    std::this_thread::sleep_for(300ms);
    say(n);
    ASSERT_TRUE(n == 2 ? key.press() : key.up());
  }
  open_gate();
  Rows rows = rows_heard(spoken);
  ASSERT_EQ(rows.size(), spoken.size());
  EXPECT_TRUE(target.wait_for_text(cleaned_in_order(rows))) << "the field holds: " << target.text();
  EXPECT_FALSE(app->has_line("dropped"));
}

}  // namespace
}  // namespace tw::shell::testing
