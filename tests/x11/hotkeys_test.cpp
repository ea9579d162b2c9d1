// The X11 hotkey layer on the test desktop, driven by xdotool as a user's keyboard would
// be, and HotkeyManager on top of it.

#include <gtest/gtest.h>

#include "config/config.h"
#include "fakes/recording_app.h"
#include "hotkey/fakes.h"
#include "hotkey/manager.h"
#include "pipeline/handle.h"
#include "platform/linux/x11_desktop_services.h"
#include "platform/linux/x11_hotkeys.h"
#include "x11/support.h"

#include <cctype>
#include <thread>

// X11 last: its macros (None, Status) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tw::testing {
namespace {

using platform::ShortcutState;
using S = ShortcutState;

void xdotool(std::vector<std::string> args) {
  auto r = run_pumping({"xdotool", std::move(args)});
  ASSERT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
}

bool num_lock_on() {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  unsigned state = 0;
  XkbGetIndicatorState(dpy, XkbUseCoreKbd, &state);
  return state & 2;  // the second indicator is Num Lock in the default keymap
}

// Another X client on its own connection, holding a grab for as long as it lives.
class OtherClient {
 public:
  OtherClient() : dpy_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  // Whether the server granted the grab of `keysym` with `mods` on the root window.
  bool grab(KeySym keysym, unsigned mods) {
    granted_ = true;
    auto old = XSetErrorHandler(&OtherClient::on_error);
    XGrabKey(dpy_, XKeysymToKeycode(dpy_, keysym), mods, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return granted_;
  }

 private:
  static int on_error(Display*, XErrorEvent*) {
    granted_ = false;
    return 0;
  }
  static inline bool granted_ = true;
  Display* dpy_;
};

class X11HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gdk_display_get_default(), nullptr) << "no X display";
    layer->set_handler([this](const platform::Shortcut& s, ShortcutState st) {
      events.emplace_back(platform::to_string(s), st);
    });
  }

  platform::Shortcut shortcut(const char* text) { return *platform::parse_shortcut(text); }
  bool wait_events(std::size_t n) { return pump_until([&] { return events.size() >= n; }); }

  // GTK is up before any fixture is built (a global test environment).
  std::unique_ptr<platform::HotkeyLayer> layer = platform::make_x11_hotkeys();
  std::vector<std::pair<std::string, ShortcutState>> events;
};

TEST_F(X11HotkeysTest, AHeldKeyGivesOnePressAndOneRelease) {
  struct Row {
    const char* name;
    std::chrono::milliseconds hold;
    bool num_lock;
  };
  const Row rows[] = {
      {"tap", 0ms, false},
      {"held past the auto-repeat delay", 1500ms, false},
      {"with Num Lock on", 0ms, true},
  };
  ASSERT_TRUE(layer->register_shortcut(shortcut("Ctrl+Alt+Shift+J")));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    events.clear();
    if (row.num_lock != num_lock_on()) xdotool({"key", "Num_Lock"});
    ASSERT_EQ(num_lock_on(), row.num_lock);
    xdotool({"keydown", "ctrl+alt+shift+J"});
    pump_for(row.hold);
    xdotool({"keyup", "ctrl+alt+shift+J"});
    wait_events(2);
    pump_for(100ms);
    EXPECT_EQ(events, (std::vector<std::pair<std::string, S>>{{"Ctrl+Alt+Shift+J", S::Pressed}, {"Ctrl+Alt+Shift+J", S::Released}}));
  }
  if (num_lock_on()) xdotool({"key", "Num_Lock"});
}

// The keys that auto-repeat, as `xset q` shows them.
std::string repeating_keys() {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XKeyboardState state;
  XGetKeyboardControl(dpy, &state);
  return {state.auto_repeats, state.auto_repeats + sizeof state.auto_repeats};
}

// A hold changes nothing on the server that would outlive the program's connection: the
// held key keeps auto-repeating (its repeats are swallowed, see the typing tests below).
TEST_F(X11HotkeysTest, AHoldLeavesTheKeyboardControlsAsTheyWere) {
  ASSERT_TRUE(layer->register_shortcut(shortcut("Ctrl+Alt+Shift+J")));
  const std::string before = repeating_keys();
  xdotool({"keydown", "ctrl+alt+shift+J"});
  ASSERT_TRUE(wait_events(1));
  pump_for(100ms);
  EXPECT_EQ(repeating_keys(), before) << "the hold changed the per-key repeat";
  xdotool({"keyup", "ctrl+alt+shift+J"});
  ASSERT_TRUE(wait_events(2));
  EXPECT_EQ(repeating_keys(), before);
}

TEST_F(X11HotkeysTest, OtherModifiersDoNotTrigger) {
  ASSERT_TRUE(layer->register_shortcut(shortcut("Ctrl+Alt+Shift+J")));
  xdotool({"key", "ctrl+alt+j"});
  xdotool({"key", "ctrl+shift+j"});
  pump_for(200ms);
  EXPECT_TRUE(events.empty());
}

TEST_F(X11HotkeysTest, AReleaseAfterReRegistrationEndsTheHold) {
  auto k = shortcut("Ctrl+Alt+Shift+J");
  ASSERT_TRUE(layer->register_shortcut(k));
  xdotool({"keydown", "ctrl+alt+shift+J"});
  ASSERT_TRUE(wait_events(1));
  ASSERT_TRUE(layer->unregister_all());
  ASSERT_TRUE(layer->register_shortcut(k));
  xdotool({"keyup", "ctrl+alt+shift+J"});
  wait_events(2);
  EXPECT_EQ(events, (std::vector<std::pair<std::string, S>>{{"Ctrl+Alt+Shift+J", S::Pressed}, {"Ctrl+Alt+Shift+J", S::Released}}));
}

// A keyboard layout for a test's span, and the US layout again at its end.
class Layout {
 public:
  explicit Layout(std::vector<std::string> args) { set(std::move(args)); }
  ~Layout() { set({"us"}); }
  Layout(const Layout&) = delete;
  static void set(std::vector<std::string> args) {
    auto r = run_pumping({"setxkbmap", std::move(args)});
    EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
    pump_for(300ms);  // GDK reads the new keymap
  }
};

// As desktops match shortcuts: with no Latin layout at all the letter is the key at its
// US place, and after a layout change the shortcut is the key that now carries its letter.
TEST_F(X11HotkeysTest, ShortcutsFollowTheLayout) {
  const std::vector<std::pair<std::string, S>> tap = {{"Ctrl+Alt+D", S::Pressed}, {"Ctrl+Alt+D", S::Released}};
  {
    Layout ru({"ru"});
    ASSERT_TRUE(layer->register_shortcut(shortcut("Ctrl+Alt+D")));
    UserKeyboard user;  // opened now, so it knows the new keymap
    user.down("ctrl+alt+Cyrillic_ve");
    user.up("ctrl+alt+Cyrillic_ve");
    EXPECT_TRUE(wait_events(2));
    EXPECT_EQ(events, tap);
  }
  events.clear();
  Layout dvorak({"us", "-variant", "dvorak"});
  UserKeyboard user;
  user.down("ctrl+alt+e");  // where D was
  user.up("ctrl+alt+e");
  pump_for(200ms);
  EXPECT_TRUE(events.empty());
  user.down("ctrl+alt+d");
  user.up("ctrl+alt+d");
  EXPECT_TRUE(wait_events(2));
  EXPECT_EQ(events, tap);
}

class HotkeyManagerOnX11Test : public X11HotkeysTest {
 protected:
  void SetUp() override {
    X11HotkeysTest::SetUp();
    app.states_.config = &config;
    app.states_.audio = &mic;
    app.states_.pipeline = &channel.first;
    layer->set_handler([this](const platform::Shortcut& s, ShortcutState st) {
      events.emplace_back(platform::to_string(s), st);
      manager.on_shortcut(app, s, st);
    });
    bind("Ctrl+Alt+Shift+K", "Ctrl+Alt+Shift+L");
  }
  void bind(const char* ptt, const char* toggle) {
    std::lock_guard lock(config.mu);
    config.config.hotkeys.push_to_talk = ptt;
    config.config.hotkeys.toggle = toggle;
  }

  RecordingApp app;
  config::ConfigState config;
  FakeMicrophone mic;
  std::pair<pipeline::PipelineHandle, rt::Receiver<pipeline::PipelineCmd>> channel = pipeline::command_channel();
  hotkey::HotkeyManager manager{*layer};
};

TEST_F(HotkeyManagerOnX11Test, ABindingGrabbedByAnotherClientIsNotRegistered) {
  OtherClient other;
  ASSERT_TRUE(other.grab(XK_l, ControlMask | Mod1Mask | ShiftMask));
  auto status = manager.register_from_config(app);
  EXPECT_TRUE(status.push_to_talk.registered);
  EXPECT_FALSE(status.toggle.registered);
  EXPECT_EQ(status.toggle.error,
            "registration failed (combo may be taken): Ctrl+Alt+Shift+L is already grabbed by another X client");

  // The refused grab left nothing behind and the process goes on serving the other one.
  xdotool({"key", "ctrl+alt+shift+K"});
  EXPECT_TRUE(wait_events(2));
}

TEST_F(HotkeyManagerOnX11Test, SuspendReleasesTheGrabsAndResumeTakesThemAgain) {
  ASSERT_TRUE(manager.register_from_config(app).push_to_talk.registered);
  xdotool({"keydown", "ctrl+alt+shift+K"});
  ASSERT_TRUE(wait_events(1));
  EXPECT_EQ(manager.machine(), hotkey::HotkeyMachine::Held);

  manager.suspend(app);
  xdotool({"keyup", "ctrl+alt+shift+K"});
  EXPECT_EQ(manager.machine(), hotkey::HotkeyMachine::Idle);
  EXPECT_EQ(mic.stops, 1);
  EXPECT_TRUE(manager.status().push_to_talk.registered);
  {
    OtherClient other;  // the combination is free for others while suspended
    EXPECT_TRUE(other.grab(XK_k, ControlMask | Mod1Mask | ShiftMask));
  }
  xdotool({"key", "ctrl+alt+shift+K"});
  pump_for(200ms);
  EXPECT_EQ(events.size(), 1u);

  manager.register_from_config(app);
  xdotool({"key", "ctrl+alt+shift+K"});
  EXPECT_TRUE(wait_events(3));
  EXPECT_EQ(mic.starts, 2);
}

TEST_F(HotkeyManagerOnX11Test, ReRegistrationDuringAHoldKeepsItsRelease) {
  ASSERT_TRUE(manager.register_from_config(app).push_to_talk.registered);
  xdotool({"keydown", "ctrl+alt+shift+K"});
  ASSERT_TRUE(wait_events(1));
  ASSERT_EQ(manager.machine(), hotkey::HotkeyMachine::Held);

  manager.register_from_config(app);  // as closing the hub does
  xdotool({"keyup", "ctrl+alt+shift+K"});
  EXPECT_TRUE(pump_until([&] { return mic.stops == 1; })) << "the microphone stayed open";
  EXPECT_EQ(manager.machine(), hotkey::HotkeyMachine::Idle);
}

// Toggle held, Shift let go (so the held key now carries push-to-talk's modifiers and may
// repeat as such), then the key: the next toggle press still stops the capture.
TEST_F(HotkeyManagerOnX11Test, AModifierLetGoDuringAHoldDoesNotSwallowTheNextToggle) {
  bind("Ctrl+Alt+M", "Ctrl+Alt+Shift+M");
  manager.register_from_config(app);
  xdotool({"keydown", "ctrl+alt+shift+m"});
  ASSERT_TRUE(wait_events(1));
  ASSERT_EQ(manager.machine(), hotkey::HotkeyMachine::Toggled);
  xdotool({"keyup", "shift"});
  pump_for(1500ms);  // past the auto-repeat delay
  xdotool({"keyup", "m"});
  xdotool({"keyup", "ctrl+alt"});
  pump_for(100ms);
  EXPECT_EQ(manager.machine(), hotkey::HotkeyMachine::Toggled);

  xdotool({"key", "ctrl+alt+shift+m"});
  EXPECT_TRUE(pump_until([&] { return mic.stops == 1; }));
  EXPECT_EQ(manager.machine(), hotkey::HotkeyMachine::Idle);
  EXPECT_EQ(mic.starts, 1);
}

// The user holds the next push-to-talk while the previous text is pasted or typed: the
// text arrives whole, and nothing we synthesize (its "k", the space that would be the
// toggle with the user's Ctrl+Alt) reaches the machine.
TEST_F(HotkeyManagerOnX11Test, TextArrivesWholeWhileTheUserHoldsPushToTalk) {
  bind("Ctrl+Alt+K", "Ctrl+Alt+Space");
  manager.register_from_config(app);
  auto desktop = platform::make_x11_desktop_services();
  const std::string text = "kick back, Keep it simple";
  for (bool paste : {true, false}) {
    SCOPED_TRACE(paste ? "paste" : "type");
    TestWindow window;
    ASSERT_TRUE(window.ready());
    int starts = mic.starts;
    xdotool({"keydown", "ctrl+alt+k"});
    ASSERT_TRUE(pump_until([&] { return mic.starts == starts + 1; }));
    pump_for(800ms);  // past the auto-repeat delay of the held key
    auto synth = desktop->open_input_synth();
    ASSERT_TRUE(synth);
    if (paste) {
      auto cb = desktop->open_clipboard();
      ASSERT_TRUE(cb && (*cb)->set_text(text));
      ASSERT_TRUE((*synth)->key(platform::SynthKey::PasteModifier, platform::KeyDirection::Press));
      ASSERT_TRUE((*synth)->key(platform::SynthKey::PasteKey, platform::KeyDirection::Click));
      ASSERT_TRUE((*synth)->key(platform::SynthKey::PasteModifier, platform::KeyDirection::Release));
    } else {
      ASSERT_TRUE((*synth)->type_string(text));
    }
    EXPECT_TRUE(window.wait_for_text(text)) << "window holds: " << window.text();
    pump_for(200ms);
    EXPECT_EQ(manager.machine(), hotkey::HotkeyMachine::Held);
    EXPECT_EQ(mic.starts, starts + 1);
    xdotool({"keyup", "ctrl+alt+k"});
    EXPECT_TRUE(pump_until([&] { return manager.machine() == hotkey::HotkeyMachine::Idle; }));
    EXPECT_EQ(effective_modifiers(), 0u);
  }
}

// The release of the user's keyboard comes while a long text is being typed: it ends the
// hold, the text still arrives whole and no modifier is left pressed.
TEST_F(HotkeyManagerOnX11Test, AReleaseDuringTypingIsSeen) {
  bind("Ctrl+Alt+K", "Ctrl+Alt+Space");
  manager.register_from_config(app);
  UserKeyboard user;
  ASSERT_TRUE(user.ready());
  TestWindow window;
  ASSERT_TRUE(window.ready());
  user.down("ctrl+alt+k");
  ASSERT_TRUE(pump_until([&] { return manager.machine() == hotkey::HotkeyMachine::Held; }));
  std::string text;  // enough characters outside the keymap for several keymap changes
  for (char32_t c = U'\u4e00'; c < U'\u4e00' + 120; ++c) {
    char buf[8];
    text.append(buf, g_unichar_to_utf8(c, buf));
  }
  std::thread hand([&] {
    std::this_thread::sleep_for(150ms);
    user.up("ctrl+alt+k");
  });
  auto synth = platform::make_x11_desktop_services()->open_input_synth();
  ASSERT_TRUE(synth);
  auto typed = (*synth)->type_string(text);
  hand.join();
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_TRUE(window.wait_for_text(text)) << "window holds: " << window.text();
  EXPECT_TRUE(pump_until([&] { return manager.machine() == hotkey::HotkeyMachine::Idle; }));
  EXPECT_EQ(mic.stops, 1);
  EXPECT_EQ(effective_modifiers(), 0u) << "a modifier was left pressed";
}

// Released after the key began to repeat, the modifiers first or all together: no repeat,
// which then carries fewer modifiers, reaches the focused window as a letter. D is also
// bound by the window manager (Super+D), which refuses grabs of the key with any modifiers.
TEST_F(X11HotkeysTest, RepeatsOfTheHeldKeyStayOursWhenItsModifiersAreLetGo) {
  struct Row {
    const char* name;
    const char* shortcut;
    const char* keys;
    std::vector<std::string> releases;
  };
  const Row rows[] = {
      {"modifiers first", "Ctrl+Alt+K", "ctrl+alt+k", {"ctrl+alt", "k"}},
      {"modifiers first, a key the window manager binds", "Ctrl+Alt+D", "ctrl+alt+d", {"ctrl+alt", "d"}},
      {"all together", "Ctrl+Alt+D", "ctrl+alt+d", {"ctrl+alt+d"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(layer->unregister_all());
    ASSERT_TRUE(layer->register_shortcut(shortcut(row.shortcut)));
    events.clear();
    TestWindow window;
    ASSERT_TRUE(window.ready());
    xdotool({"keydown", row.keys});
    ASSERT_TRUE(wait_events(1));
    pump_for(1500ms);  // past the auto-repeat delay
    for (const auto& keys : row.releases) {
      xdotool({"keyup", keys});
      pump_for(500ms);
    }
    ASSERT_TRUE(wait_events(2));
    xdotool({"type", "x"});
    EXPECT_TRUE(window.wait_for_text("x")) << "window holds: " << window.text();
  }
}

// The user presses a shortcut while a long text is typed (the main thread busy typing, so
// the grab it activates is only seen between two stretches of keys) and lets go of its
// modifier at once:
// every key typed after the press still reaches the window, in order, and the held key's
// auto-repeat, which now comes without the modifier, is not typed either.
TEST_F(X11HotkeysTest, TypingWhileAShortcutIsPressedLosesNothing) {
  ASSERT_TRUE(layer->register_shortcut(shortcut("Shift+F5")));
  UserKeyboard user;
  ASSERT_TRUE(user.ready());
  TestWindow window;
  ASSERT_TRUE(window.ready());
  std::string text;
  for (int i = 0; text.size() < 6000; ++i) text += "lorem ipsum dolor sit amet "[i % 27];
  std::thread hand([&] {
    std::this_thread::sleep_for(20ms);
    user.down("shift+F5");
    std::this_thread::sleep_for(30ms);
    user.up("shift");  // Shift only changes the case of what is typed meanwhile
  });
  auto synth = platform::make_x11_desktop_services()->open_input_synth();
  ASSERT_TRUE(synth);
  auto began = std::chrono::steady_clock::now();
  auto typed = (*synth)->type_string(text);
  auto took = std::chrono::steady_clock::now() - began;
  hand.join();
  ASSERT_TRUE(typed) << typed.error();
  ASSERT_GT(took, 50ms) << "typing ended before the press";
  ASSERT_TRUE(wait_events(1));
  pump_for(1500ms);  // the held key repeats meanwhile
  user.up("F5");
  EXPECT_TRUE(wait_events(2));
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_TRUE(pump_until([&] { return lower(window.text()) == text; }, 30s))
      << "the window holds " << window.text().size() << " of " << text.size() << " characters";
  EXPECT_EQ(events, (std::vector<std::pair<std::string, S>>{{"Shift+F5", S::Pressed}, {"Shift+F5", S::Released}}));
}

}  // namespace
}  // namespace tw::testing
