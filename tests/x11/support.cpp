#include <gtest/gtest.h>

#include "x11/support.h"

#include "platform/linux/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include <fstream>
#include <future>
#include <sstream>

namespace tw::testing {
namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gtk_init_check(nullptr, nullptr); }
};

[[maybe_unused]] auto* const gtk_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, d + 1s);
}

Result<proc::Output> run_pumping(const proc::Command& cmd) {
  auto running = std::async(std::launch::async, [cmd] { return proc::run(cmd); });
  pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 30s);
  return running.get();
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TestWindow::TestWindow(std::string wm_class) {
  auto child = proc::spawn({TW_TEST_WINDOW,
                            {"--out", (dir_ / "text").string(), "--ready", (dir_ / "ready").string(), "--class",
                             std::move(wm_class)}});
  if (!child) {
    ADD_FAILURE() << child.error();
    return;
  }
  child_.emplace(std::move(*child));
  pump_until([&] { return read_file(dir_ / "ready").has_value(); });
  if (auto id = read_file(dir_ / "ready")) xid_ = std::stoul(*id);
}

TestWindow::~TestWindow() {
  if (child_) child_->kill_and_wait();
}

std::string TestWindow::text() const { return read_file(dir_ / "text").value_or(""); }

bool TestWindow::wait_for_text(const std::string& expected) {
  return pump_until([&] { return text() == expected; });
}

UserKeyboard::UserKeyboard(Device device) : xtest_(device == Device::Xtest) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  display_ = dpy;
  if (xtest_) return;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
  for (int i = 0; devices && i < count && !device_; ++i) {
    std::string_view name = devices[i].name;
    if (devices[i].use == XISlaveKeyboard && name.find("XTEST") == std::string_view::npos)
      device_ = XOpenDevice(dpy, static_cast<XID>(devices[i].deviceid));
  }
  if (devices) XIFreeDeviceInfo(devices);
}

UserKeyboard::~UserKeyboard() {
  auto* dpy = static_cast<Display*>(display_);
  if (device_) XCloseDevice(dpy, static_cast<XDevice*>(device_));
  if (dpy) XCloseDisplay(dpy);
}

void UserKeyboard::down(const std::string& keys) { send(keys, true); }
void UserKeyboard::up(const std::string& keys) { send(keys, false); }

void UserKeyboard::send(const std::string& keys, bool press) {
  auto* dpy = static_cast<Display*>(display_);
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t plus = std::min(keys.find('+', start), keys.size());
    std::string name = keys.substr(start, plus - start);
    if (name == "ctrl") name = "Control_L";
    else if (name == "alt") name = "Alt_L";
    else if (name == "shift") name = "Shift_L";
    codes.push_back(XKeysymToKeycode(dpy, XStringToKeysym(name.c_str())));
    start = plus + 1;
  }
  if (!press) std::ranges::reverse(codes);
  for (KeyCode code : codes) {
    if (xtest_) XTestFakeKeyEvent(dpy, code, press, CurrentTime);
    else XTestFakeDeviceKeyEvent(dpy, static_cast<XDevice*>(device_), code, press, nullptr, 0, CurrentTime);
  }
  XSync(dpy, False);
}

namespace {
XkbStateRec core_state() {
  XkbStateRec s{};
  XkbGetState(gdk_x11_display_get_xdisplay(gdk_display_get_default()), XkbUseCoreKbd, &s);
  return s;
}
}  // namespace

unsigned effective_modifiers() { return core_state().mods; }
unsigned locked_modifiers() { return core_state().locked_mods; }

std::string keys_left_down() {
  auto down = platform::x11::keys_down_by_source(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
  std::string out;
  auto list = [&](const char* name, const platform::x11::KeySet& keys) {
    if (keys.none()) return;
    out += out.empty() ? "" : "; ";
    out += name;
    out += ":";
    for (std::size_t code = 0; code < keys.size(); ++code)
      if (keys.test(code)) out += " " + std::to_string(code);
  };
  list("keyboards", down.keyboards);
  list("xtest", down.xtest);
  return out;
}

}  // namespace tw::testing
