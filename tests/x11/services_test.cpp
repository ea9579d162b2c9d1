// The clipboard, keystroke, frontmost-window and permission services on the test
// desktop, with the test window program as the application that receives the text.

#include <gtest/gtest.h>

// Before Xlib's headers, whose None macro would stand in their enumerators.
#include "config/config.h"
#include "fakes/recording_app.h"
#include "inject/inject.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/linux/x11_desktop_services.h"
#include "platform/linux/x11_display.h"
#include "x11/support.h"

namespace tw::testing {
namespace {

using platform::KeyDirection;
using platform::SynthKey;

const std::string UNICODE_TEXT = "Grüße – 東京 ✓";

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Lets go of every key on both devices, so a case that failed leaves the next one clean.
void let_go_of_everything() {
  Display* dpy = xdisplay();
  auto down = platform::x11::keys_down_by_source(dpy);
  for (std::size_t code = 0; code < 256; ++code)
    if (down.keyboards.test(code) || down.xtest.test(code))
      XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), False, CurrentTime);
  XSync(dpy, False);
  UserKeyboard hand;
  hand.up("ctrl+alt+shift+d");
}

class DesktopServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(gdk_display_get_default(), nullptr) << "no X display"; }

  std::unique_ptr<platform::ClipboardLayer> clipboard() {
    auto c = desktop->open_clipboard();
    EXPECT_TRUE(c) << c.error();
    return c ? std::move(*c) : nullptr;
  }
  std::unique_ptr<platform::InputSynth> synth() {
    auto s = desktop->open_input_synth();
    EXPECT_TRUE(s) << s.error();
    return s ? std::move(*s) : nullptr;
  }
  void paste_chord() {
    auto s = synth();
    ASSERT_TRUE(s->key(SynthKey::PasteModifier, KeyDirection::Press));
    ASSERT_TRUE(s->key(SynthKey::PasteKey, KeyDirection::Click));
    ASSERT_TRUE(s->key(SynthKey::PasteModifier, KeyDirection::Release));
  }
  // Another program owning the clipboard with `file` as `type`, until it loses it.
  void foreign_owner(const std::filesystem::path& file, const std::string& type) {
    auto child = proc::spawn({"xclip", {"-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()},
                              {}, proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
    ASSERT_TRUE(child) << child.error();
    owner.emplace(std::move(*child));
  }
  std::string read_clipboard_outside(const std::string& type) {
    auto r = run_pumping({"xclip", {"-o", "-selection", "clipboard", "-t", type}});
    return r && r->status.success() ? r->out : "<xclip failed>";
  }
  void TearDown() override {
    if (owner) owner->kill_and_wait();
  }

  std::unique_ptr<platform::DesktopServices> desktop = platform::make_x11_desktop_services();
  std::optional<proc::Child> owner;
  TempDir dir{"tw-x11-services"};
};

TEST_F(DesktopServicesTest, TypesAnyTextIntoTheFocusedWindow) {
  TestWindow window;
  ASSERT_TRUE(window.ready());
  const std::string texts[] = {"Hello, World! (a|b) ~42 \"q\"\n", UNICODE_TEXT,
                               "àéîõü ÀÉ ¿¡ ñ € “quotes” — 日本語テキスト αβγ"};
  std::string expected;
  for (const auto& text : texts) {
    ASSERT_TRUE(synth()->type_string(text));
    expected += text;
    EXPECT_TRUE(window.wait_for_text(expected)) << "window holds: " << window.text();
  }
}

// Whatever the user holds on their keyboard or has locked, the window receives exactly the
// text, by paste and by typing, and the keyboard is as the user left it afterwards: what they
// hold is in effect again, and once they let go no key is left down.
TEST_F(DesktopServicesTest, TextArrivesExactlyWhateverIsHeldOrLocked) {
  struct Row {
    const char* name;
    std::string held;                // keys the user's keyboard holds, as UserKeyboard spells them
    std::vector<std::string> on, off;  // xdotool arguments that lock and unlock
  };
  const Row rows[] = {
      {"Ctrl held", "ctrl", {}, {}},
      {"Alt held", "alt", {}, {}},
      {"Shift held", "shift", {}, {}},
      {"the next hotkey's modifiers held", "ctrl+alt", {}, {}},
      {"Caps Lock on", "", {"key", "Caps_Lock"}, {"key", "Caps_Lock"}},
      {"Num Lock on", "", {"key", "Num_Lock"}, {"key", "Num_Lock"}},
  };
  const std::string text = "Hello World, I'm here 42.";
  unsigned locks_before = locked_modifiers();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestWindow window;
    ASSERT_TRUE(window.ready());
    UserKeyboard hand;
    if (!row.held.empty()) hand.down(row.held);
    if (!row.on.empty()) {
      ASSERT_TRUE(run_pumping({"xdotool", row.on}));
    }
    unsigned held = effective_modifiers();
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(synth()->type_string(text));
    EXPECT_TRUE(window.wait_for_text(text)) << "typed: " << window.text();
    auto cb = clipboard();
    ASSERT_TRUE(cb->set_text(text));
    paste_chord();
    EXPECT_TRUE(window.wait_for_text(text + text)) << "pasted: " << window.text();
    EXPECT_EQ(effective_modifiers(), held) << "what the user holds is back";
    if (!row.held.empty()) hand.up(row.held);
    if (!row.off.empty()) {
      ASSERT_TRUE(run_pumping({"xdotool", row.off}));
    }
    EXPECT_EQ(locked_modifiers(), locks_before);
    pump_for(100ms);
    EXPECT_EQ(keys_left_down(), "");
    let_go_of_everything();
  }
}

// The hotkey's chord let go the ways people and programs let go of it (Ctrl+Alt together
// with D, or 20, 40, 200 ms after it, and 450 ms: after the keys have begun to go out) on the
// user's keyboard and on the XTEST device, while the text goes in by paste and by typing:
// exactly the text arrives, and afterwards no key is down on any device.
TEST_F(DesktopServicesTest, TheHotkeysReleaseOrdersLeaveNoKeyDown) {
  using Device = UserKeyboard::Device;
  const std::string text = "Grüße aus Köln, 42 Äpfel.";  // typing it takes a round of spare keycodes
  unsigned locks = locked_modifiers();
  for (Device device : {Device::Keyboard, Device::Xtest}) {
    for (bool paste : {true, false}) {
      for (int after_ms : {0, 20, 40, 200, 450}) {
        SCOPED_TRACE(std::string(device == Device::Xtest ? "XTEST device" : "user's keyboard") +
                     (paste ? ", paste" : ", type") + ", modifiers let go " + std::to_string(after_ms) +
                     " ms after D");
        TestWindow window;
        ASSERT_TRUE(window.ready());
        UserKeyboard hand(device);
        ASSERT_TRUE(hand.ready());
        hand.down("ctrl+alt+d");
        hand.up("d");
        if (after_ms == 0) hand.up("ctrl+alt");
        std::thread later;
        if (after_ms > 0) later = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
          hand.up("ctrl+alt");
        });
        if (paste) {
          auto cb = clipboard();
          ASSERT_TRUE(cb->set_text(text));
          paste_chord();
        } else {
          EXPECT_TRUE(synth()->type_string(text));
        }
        if (later.joinable()) later.join();
        EXPECT_TRUE(window.wait_for_text(text)) << "window holds: " << window.text();
        pump_for(300ms);
        EXPECT_EQ(keys_left_down(), "");
        EXPECT_EQ(effective_modifiers() & ~locks, 0u);
        let_go_of_everything();
      }
    }
  }
}

// The user's Ctrl release reaching the server between the chord's Ctrl and its V (the core
// keyboard drops Control whichever device lets go of it): V never goes out alone.
TEST_F(DesktopServicesTest, TheChordsVNeverGoesOutWithoutItsModifier) {
  TestWindow window;
  ASSERT_TRUE(window.ready());
  auto cb = clipboard();
  ASSERT_TRUE(cb->set_text(UNICODE_TEXT));
  UserKeyboard hand;
  hand.down("ctrl");
  auto s = synth();
  ASSERT_TRUE(s->key(SynthKey::PasteModifier, KeyDirection::Press));
  hand.up("ctrl");
  auto clicked = s->key(SynthKey::PasteKey, KeyDirection::Click);
  ASSERT_TRUE(s->key(SynthKey::PasteModifier, KeyDirection::Release));
  if (clicked) {
    EXPECT_TRUE(window.wait_for_text(UNICODE_TEXT)) << "window holds: " << window.text();
  }
  pump_for(300ms);
  EXPECT_EQ(window.text().find('v'), std::string::npos) << "window holds: " << window.text();
  EXPECT_EQ(keys_left_down(), "");
  let_go_of_everything();
}

std::vector<KeySym> keymap() {
  Display* dpy = xdisplay();
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> v(syms, syms + (max - min + 1) * per);
  XFree(syms);
  return v;
}

TEST_F(DesktopServicesTest, TypingRestoresTheKeymap) {
  auto before = keymap();
  TestWindow window;
  ASSERT_TRUE(synth()->type_string(UNICODE_TEXT));
  EXPECT_TRUE(window.wait_for_text(UNICODE_TEXT)) << "window holds: " << window.text();
  EXPECT_EQ(keymap(), before);
}

// A run killed while it types (SIGKILL: nothing of it runs) leaves spare keycodes mapped and
// Caps Lock and a locked second group taken off; the next start puts them back, and can type
// characters outside the keymap again.
TEST_F(DesktopServicesTest, AKillWhileTypingIsUndoneAtTheNextStart) {
  Display* dpy = xdisplay();
  auto query = run_pumping({"setxkbmap", {"-query"}});
  ASSERT_TRUE(query && query->status.success());
  std::string layout = "us";
  if (auto at = query->out.find("layout:"); at != std::string::npos) {
    std::istringstream line(query->out.substr(at + 7));
    line >> layout;
  }
  ASSERT_TRUE(run_pumping({"setxkbmap", {"-layout", "us,ru"}}));
  XkbLockGroup(dpy, XkbUseCoreKbd, 1);
  XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
  XSync(dpy, False);
  auto state = [&] {
    XkbStateRec s{};
    XkbGetState(dpy, XkbUseCoreKbd, &s);
    return s;
  };
  auto before = keymap();
  {
    TestWindow window;
    ASSERT_TRUE(window.ready());
    auto child = proc::spawn({TW_TYPE_UNTIL_KILLED, {"--ready", (dir / "typing").string()}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_TRUE(pump_until([&] { return read_file(dir / "typing") && !window.text().empty(); }));
    child->kill_and_wait();
    EXPECT_NE(keymap(), before) << "the killed run had spare keycodes mapped";
  }
  auto fresh = platform::make_x11_desktop_services();
  EXPECT_EQ(keymap(), before);
  EXPECT_EQ(state().locked_group, 1);
  EXPECT_TRUE(state().locked_mods & LockMask);

  TestWindow window;
  ASSERT_TRUE(window.ready());
  auto s = fresh->open_input_synth();
  ASSERT_TRUE(s);
  EXPECT_TRUE((*s)->type_string(UNICODE_TEXT));
  EXPECT_TRUE(window.wait_for_text(UNICODE_TEXT)) << "window holds: " << window.text();

  XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, 0);
  XkbLockGroup(dpy, XkbUseCoreKbd, 0);
  XSync(dpy, False);
  EXPECT_TRUE(run_pumping({"setxkbmap", {"-layout", layout}}));
}

// Asked to stop (the hop gave up on the job), typing sends no further key and says so.
TEST_F(DesktopServicesTest, TypingStopsWhereItIsAndSaysSo) {
  TestWindow window;
  ASSERT_TRUE(window.ready());
  std::string text;  // several rounds of characters outside the keymap
  for (gunichar c = 0x4e00; c < 0x4e00 + 120; ++c) {
    char buf[8];
    text.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  }
  int asked = 0;
  auto r = synth()->type_string(text, [&] { return ++asked > 2; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("stopped after ", 0), 0u) << r.error();
  pump_for(500ms);
  std::string got = window.text();
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), text.size());
  EXPECT_EQ(text.substr(0, got.size()), got) << "what arrived is the text's beginning";
}

TEST_F(DesktopServicesTest, RejectsTextThatIsNotUtf8) {
  auto r = synth()->type_string("bad \xff byte");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the text is not valid UTF-8");
}

TEST_F(DesktopServicesTest, PastesAndGivesTheEarlierTextBack) {
  std::ofstream(dir / "earlier.txt") << "earlier clipboard text";
  foreign_owner(dir / "earlier.txt", "UTF8_STRING");
  auto cb = clipboard();
  ASSERT_TRUE(pump_until([&] { return cb->get_text().value_or("") == "earlier clipboard text"; }));
  std::string saved = *cb->get_text();

  TestWindow window;
  ASSERT_TRUE(cb->set_text(UNICODE_TEXT));
  paste_chord();
  EXPECT_TRUE(window.wait_for_text(UNICODE_TEXT)) << "window holds: " << window.text();

  ASSERT_TRUE(cb->set_text(saved));
  EXPECT_EQ(read_clipboard_outside("UTF8_STRING"), "earlier clipboard text");
}

// With only a Cyrillic layout the keymap has no V at all: the chord is the key at V's
// place, as desktops match a shortcut there, and the window takes it as a paste.
TEST_F(DesktopServicesTest, PastesWithALayoutThatHasNoLatinLetters) {
  auto layout = [](const char* name) {
    auto r = run_pumping({"setxkbmap", {name}});
    EXPECT_TRUE(r && r->status.success());
    pump_for(300ms);
  };
  layout("ru");
  auto before = keymap();
  TestWindow window;
  ASSERT_TRUE(window.ready());
  auto cb = clipboard();
  ASSERT_TRUE(cb->set_text(UNICODE_TEXT));
  paste_chord();
  EXPECT_TRUE(window.wait_for_text(UNICODE_TEXT)) << "window holds: " << window.text();
  EXPECT_EQ(keymap(), before) << "the keymap is as it was";
  layout("us");
}

TEST_F(DesktopServicesTest, GivesTheEarlierImageBack) {
  // 3x2: red, blue, green / white, black, half-transparent red.
  auto made = run_pumping({"convert", {"-size", "3x2", "xc:white", "-fill", "red", "-draw", "point 0,0", "-fill",
                                       "blue", "-draw", "point 1,0", "-fill", "lime", "-draw", "point 2,0", "-fill",
                                       "black", "-draw", "point 1,1", "-fill", "rgba(255,0,0,0.5)", "-draw",
                                       "color 2,1 replace", (dir / "earlier.png").string()}});
  ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error());
  foreign_owner(dir / "earlier.png", "image/png");
  auto cb = clipboard();
  ASSERT_TRUE(pump_until([&] { return cb->get_image().has_value(); }));
  platform::Image saved = *cb->get_image();
  ASSERT_EQ(saved.width, 3u);
  ASSERT_EQ(saved.height, 2u);
  auto pixel = [&](int x, int y) {
    auto at = saved.rgba.begin() + (y * 3 + x) * 4;
    return std::vector<int>(at, at + 4);
  };
  EXPECT_EQ(pixel(0, 0), (std::vector{255, 0, 0, 255}));
  EXPECT_EQ(pixel(1, 0), (std::vector{0, 0, 255, 255}));
  EXPECT_EQ(pixel(1, 1), (std::vector{0, 0, 0, 255}));
  EXPECT_FALSE(cb->get_text()) << "an image-only clipboard has no text";

  TestWindow window;
  ASSERT_TRUE(cb->set_text("over the image"));
  paste_chord();
  EXPECT_TRUE(window.wait_for_text("over the image"));

  ASSERT_TRUE(cb->set_image(saved));
  std::string png = read_clipboard_outside("image/png");
  std::ofstream(dir / "back.png", std::ios::binary) << png;
  auto back = run_pumping({"convert", {(dir / "back.png").string(), "-depth", "8", "rgba:-"}});
  ASSERT_TRUE(back && back->status.success());
  EXPECT_EQ(std::vector<std::uint8_t>(back->out.begin(), back->out.end()), saved.rgba);
}

// An owner that took the clipboard and then stopped answering: the read gives up soon,
// well within the main-thread hop's 10 s (GTK alone waits 30 s per target), GTK's loop
// keeps running meanwhile, and the paste goes ahead with nothing to restore.
TEST_F(DesktopServicesTest, AClipboardOwnerThatStopsAnsweringIsGivenUp) {
  std::ofstream(dir / "owned.txt") << "owned by a stopped program";
  foreign_owner(dir / "owned.txt", "UTF8_STRING");
  auto cb = clipboard();
  ASSERT_TRUE(pump_until([&] { return cb->get_text().value_or("") == "owned by a stopped program"; }));
  TestWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_EQ(::kill(owner->pid(), SIGSTOP), 0);

  int ticks = 0;
  guint tick = g_timeout_add(
      20,
      [](gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  auto started = std::chrono::steady_clock::now();
  auto fresh = clipboard();  // a paste job opens its own handle
  EXPECT_FALSE(fresh->get_text());
  EXPECT_FALSE(fresh->get_image());
  auto waited = std::chrono::steady_clock::now() - started;
  g_source_remove(tick);
  EXPECT_LT(waited, 10s);
  EXPECT_GT(ticks, 5) << "GTK's loop stood still while the read waited";

  ASSERT_TRUE(fresh->set_text(UNICODE_TEXT));
  paste_chord();
  EXPECT_TRUE(window.wait_for_text(UNICODE_TEXT)) << "window holds: " << window.text();
  ::kill(owner->pid(), SIGCONT);
}

TEST_F(DesktopServicesTest, RefusesAnImageWhoseBytesDoNotFitItsSize) {
  auto r = clipboard()->set_image({2, 2, std::vector<std::uint8_t>(15)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "image data of 15 bytes does not fit 2x2 RGBA");
}

// The application handle with its main-thread jobs on GTK's loop, as the program has it.
class GtkLoopApp : public RecordingApp {
 public:
  explicit GtkLoopApp(platform::DesktopServices& desktop) { states_.desktop = &desktop; }
  Result<void> post_main(std::function<void()> job) override {
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
          (*f)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)));
    return {};
  }
};

// Terminal emulators take Ctrl+V as the shell's quoted-insert (readline here): paste, auto and
// type each deliver the text into bash's input line, and a paste gives both selections back.
TEST_F(DesktopServicesTest, TextReachesTerminals) {
  struct Terminal {
    const char* cls;  // its WM_CLASS
    std::function<proc::Command(const std::string& script)> command;
  };
  const Terminal terminals[] = {
      {"XTerm", [](const std::string& script) { return proc::Command{"xterm", {"-u8", "-e", "bash", script}}; }},
      {"Lxterminal",
       [](const std::string& script) { return proc::Command{"lxterminal", {"--no-remote", "-e", "bash " + script}}; }},
  };
  using Method = config::InjectionMethod;
  const std::pair<Method, const char*> methods[] = {{Method::Paste, "paste"}, {Method::Auto, "auto"}, {Method::Type, "type"}};
  const std::string text = "echo Grüße aus Köln, 42 ✓";
  const auto ready = dir / "ready", out = dir / "line";
  std::ofstream(dir / "read.sh") << "export LC_ALL=C.UTF-8\nprintf %s $$ > '" << ready.string() << "'\nIFS= read -e -r line\n"
                                 << "printf %s \"$line\" > '" << out.string() << "'\nsleep 60\n";
  std::ofstream(dir / "clipboard.txt") << "earlier clipboard";
  std::ofstream(dir / "primary.txt") << "earlier primary";
  // Bash reads its line once readline has taken the terminal out of line mode; text typed
  // before that was seen lost on a loaded machine.
  auto reading = [&] {
    auto pid = read_file(ready);
    if (!pid || pid->empty()) return false;
    int fd = ::open(("/proc/" + *pid + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios mode{};
    bool raw = ::tcgetattr(fd, &mode) == 0 && !(mode.c_lflag & ICANON);
    ::close(fd);
    return raw;
  };
  for (const auto& terminal : terminals) {
    for (const auto& [method, method_name] : methods) {
      SCOPED_TRACE(std::string(terminal.cls) + ", " + method_name);
      std::filesystem::remove(ready);
      std::filesystem::remove(out);
      auto term = proc::spawn(terminal.command((dir / "read.sh").string()));
      ASSERT_TRUE(term) << term.error();
      std::vector<proc::Child> owners;
      for (const auto& [selection, file] : {std::pair{"clipboard", "clipboard.txt"}, {"primary", "primary.txt"}}) {
        auto c = proc::spawn({"xclip", {"-quiet", "-selection", selection, "-i", (dir / file).string()}, {},
                              proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
        ASSERT_TRUE(c) << c.error();
        owners.push_back(std::move(*c));
      }
      ASSERT_TRUE(pump_until([&] {
        return reading() && desktop->frontmost_app_id() == terminal.cls &&
               read_clipboard_outside("UTF8_STRING") == "earlier clipboard";
      })) << desktop->frontmost_app_id().value_or("<none>");
      pump_for(200ms);  // bash reads its line from here on

      GtkLoopApp app(*desktop);
      config::Config settings;
      settings.injection.method = method;
      auto injected = std::async(std::launch::async, [&] { return inject::inject(app, text, std::nullopt, settings); });
      ASSERT_TRUE(pump_until([&] { return injected.wait_for(0s) == std::future_status::ready; }));
      auto r = injected.get();
      EXPECT_TRUE(r) << r.error();
      ASSERT_TRUE(synth()->type_string("\n"));
      EXPECT_TRUE(pump_until([&] { return read_file(out).has_value(); }, 5s));
      EXPECT_EQ(read_file(out).value_or("<nothing>"), text);
      if (method != Method::Type) {
        EXPECT_EQ(read_clipboard_outside("UTF8_STRING"), "earlier clipboard");
        auto primary = run_pumping({"xclip", {"-o", "-selection", "primary"}});
        EXPECT_EQ(primary ? primary->out : "<xclip failed>", "earlier primary");
      }
      term->kill_and_wait();
      for (auto& o : owners) o.kill_and_wait();
      pump_for(200ms);
    }
  }
}

class FrontmostTest : public DesktopServicesTest {
 protected:
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  void set_active(Window w) {
    Atom prop = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(dpy, DefaultRootWindow(dpy), prop, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&w), 1);
    XSync(dpy, False);
  }
};

TEST_F(FrontmostTest, GivesTheActiveWindowsClass) {
  TestWindow window("TwProbeClass");
  ASSERT_TRUE(window.ready());
  EXPECT_TRUE(pump_until([&] { return desktop->frontmost_app_id() == "TwProbeClass"; }))
      << desktop->frontmost_app_id().value_or("<none>");
}

TEST_F(FrontmostTest, NoneForAWindowWithoutClassOrOneThatHasGone) {
  Window bare = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
  set_active(bare);
  EXPECT_EQ(desktop->frontmost_app_id(), std::nullopt);

  XDestroyWindow(dpy, bare);
  XSync(dpy, False);
  set_active(bare);
  EXPECT_EQ(desktop->frontmost_app_id(), std::nullopt);

  set_active(None);
  EXPECT_EQ(desktop->frontmost_app_id(), std::nullopt);
}

TEST(PermissionReadsTest, AllGrantedOnTheTestDesktop) {
  auto reads = platform::make_x11_desktop_services()->read_permissions();
  EXPECT_TRUE(reads.mic);
  EXPECT_TRUE(reads.accessibility);
  EXPECT_TRUE(reads.input_monitoring);
}

// Run again in a child without DISPLAY, where no display connection can be opened (as when
// the server's client table is full): the display's permissions are off, the microphone,
// which X11 does not gate, stays granted.
TEST(PermissionReadsTest, OnlyTheMicrophoneWithoutADisplayConnection) {
  if (getenv("TW_X11_NO_DISPLAY_CHILD")) {
    auto reads = platform::make_x11_desktop_services()->read_permissions();
    EXPECT_TRUE(reads.mic);
    EXPECT_FALSE(reads.accessibility || reads.input_monitoring);
    return;
  }
  auto r = proc::run({"/proc/self/exe",
                      {"--gtest_filter=PermissionReadsTest.OnlyTheMicrophoneWithoutADisplayConnection"},
                      {{"DISPLAY", std::nullopt}, {"TW_X11_NO_DISPLAY_CHILD", "1"}}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->status.success()) << r->out;
}

}  // namespace
}  // namespace tw::testing
