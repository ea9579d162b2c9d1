#include "inject/staging.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tw::inject {
namespace {

using platform::Image;
using platform::KeyDirection;
using platform::SynthKey;
using tw::testing::FakeDesktopServices;
using Event = FakeDesktopServices::KeyEvent;
using testing::Op;

const Image kImage{1, 1, {1, 2, 3, 4}};

class Staging : public testing::DesktopFixture {
 protected:
  // Runs `f` with a clipboard and a synthesizer opened the way the jobs open them.
  template <class F>
  auto with_handles(F f) {
    return on_main_thread<decltype(f(std::declval<Clipboard&>(), std::declval<KeySynth&>()))>(app_, [&] {
      auto clipboard = SystemClipboard::open(desktop_);
      auto synth = SystemKeySynth::open(desktop_);
      return f(*clipboard, *synth);
    });
  }
};

TEST_F(Staging, PasteChordRows) {
  struct Row {
    const char* name;
    int failing_key_call;   // 0: none
    int second_failure;     // 0: none
    bool ok;
    std::vector<Event> events;
    std::string printed;
  };
  const Event press{SynthKey::PasteModifier, KeyDirection::Press, false};
  const Event click{SynthKey::PasteKey, KeyDirection::Click, false};
  const Event release{SynthKey::PasteModifier, KeyDirection::Release, false};
  auto failed = [](Event e) { e.failed = true; return e; };
  const std::vector<Row> rows = {
      {"all succeed", 0, 0, true, {press, click, release}, ""},
      {"press fails", 1, 0, false, {failed(press)}, ""},
      {"release fails after click", 3, 0, true, {press, click, failed(release)},
       "tavlo-whisper: modifier release failed after paste: E3\n"},
      {"click fails", 2, 0, false, {press, failed(click), release}, ""},
      {"click and release fail", 2, 3, false, {press, failed(click), failed(release), release},
       "tavlo-whisper: modifier release failed after chord failure (E3); retrying to avoid a "
       "stuck modifier\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDesktopServices desktop;
    if (row.failing_key_call) desktop.fail_call(Op::Key, row.failing_key_call, "E" + std::to_string(row.failing_key_call));
    if (row.second_failure) desktop.fail_call(Op::Key, row.second_failure, "E" + std::to_string(row.second_failure));
    auto synth = SystemKeySynth::open(desktop);
    ASSERT_TRUE(synth);
    ::testing::internal::CaptureStderr();
    auto r = synth->paste_chord();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.printed);
    EXPECT_EQ(r.has_value(), row.ok);
    if (!r) {
      EXPECT_EQ(r.error(), "paste chord failed: E" + std::to_string(row.failing_key_call));
    }
    EXPECT_EQ(desktop.key_events(), row.events);
  }
}

TEST_F(Staging, SavesTextBeforeImageAndRestoresWhatWasSaved) {
  struct Row {
    const char* name;
    std::optional<std::string> text;
    std::optional<Image> image;
    bool text_unreadable;
    SavedClipboard saved;
    std::optional<std::string> text_after;
    std::optional<Image> image_after;
  };
  const std::vector<Row> rows = {
      {"text", "old", {}, false, std::string("old"), "old", {}},
      {"image", {}, kImage, false, kImage, {}, kImage},
      {"both keeps only the text", "old", kImage, false, std::string("old"), "old", {}},
      {"nothing keeps the injected text", {}, {}, false, SavedEmpty{}, "new", {}},
      {"unreadable text falls back to the image", "old", kImage, true, kImage, {}, kImage},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    desktop_.set_clipboard(row.text, row.image);
    if (row.text_unreadable) desktop_.fail_call(Op::GetText, 1, "busy");
    auto staged = with_handles([](Clipboard& c, KeySynth& s) { return stage_and_chord(c, s, "new"); });
    ASSERT_TRUE(staged && *staged);
    EXPECT_EQ(**staged, row.saved);
    EXPECT_EQ(desktop_.clipboard_text(), "new");
    ASSERT_TRUE(with_handles([&](Clipboard& c, KeySynth&) { restore_clipboard(c, **staged); }));
    EXPECT_EQ(desktop_.clipboard_text(), row.text_after);
    EXPECT_EQ(desktop_.clipboard_image(), row.image_after);
  }
  EXPECT_EQ(desktop_.pasted(), std::vector<std::string>(rows.size(), "new"));
}

TEST_F(Staging, FailedWriteSendsNoKeysAndRestoresNothing) {
  desktop_.set_clipboard("old");
  desktop_.fail_call(Op::SetText, 1, "selection lost");
  auto staged = with_handles([](Clipboard& c, KeySynth& s) { return stage_and_chord(c, s, "new"); });
  ASSERT_TRUE(staged);
  ASSERT_FALSE(*staged);
  EXPECT_EQ(staged->error(), "clipboard write failed: selection lost");
  EXPECT_TRUE(desktop_.key_events().empty());
  EXPECT_EQ(desktop_.calls(Op::SetText), 1);
  EXPECT_EQ(desktop_.clipboard_text(), "old");
}

TEST_F(Staging, FailedChordRestoresAtOnce) {
  desktop_.set_clipboard("old");
  desktop_.fail_call(Op::Key, 2, "no keycode for V");
  auto staged = with_handles([](Clipboard& c, KeySynth& s) { return stage_and_chord(c, s, "new"); });
  ASSERT_TRUE(staged);
  ASSERT_FALSE(*staged);
  EXPECT_EQ(staged->error(), "paste chord failed: no keycode for V");
  EXPECT_EQ(desktop_.clipboard_text(), "old");
  EXPECT_TRUE(desktop_.pasted().empty());
}

TEST_F(Staging, FailedRestoreWritesArePrintedOnly) {
  struct Row {
    SavedClipboard saved;
    Op op;
    std::string printed;
  };
  const std::vector<Row> rows = {
      {std::string("old"), Op::SetText, "tavlo-whisper: clipboard restore failed: clipboard write failed: E\n"},
      {kImage, Op::SetImage,
       "tavlo-whisper: clipboard restore failed: clipboard image restore failed: E\n"},
  };
  for (const auto& row : rows) {
    desktop_.set_clipboard("new");
    desktop_.fail_call(row.op, 1, "E");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(with_handles([&](Clipboard& c, KeySynth&) { restore_clipboard(c, row.saved); }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.printed);
    EXPECT_EQ(desktop_.clipboard_text(), "new");
  }
}

TEST_F(Staging, OpenFailuresCarryTheirContext) {
  FakeDesktopServices desktop;
  desktop.fail_call(Op::OpenClipboard, 1, "no display");
  desktop.fail_call(Op::OpenSynth, 1, "XTest missing");
  auto clipboard = SystemClipboard::open(desktop);
  auto synth = SystemKeySynth::open(desktop);
  ASSERT_FALSE(clipboard);
  ASSERT_FALSE(synth);
  EXPECT_EQ(clipboard.error(), "clipboard unavailable: no display");
  EXPECT_EQ(synth.error(), "cannot initialize input synthesis (missing Accessibility permission?): XTest missing");
}

}  // namespace
}  // namespace tw::inject
