#pragma once
// Helpers of the X11 tests: GTK on the test desktop, pumping its loop while waiting (this
// process may own the clipboard or the grabs, and must answer while a child works), and
// the test window helper program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "fakes/wait_limit.h"
#include "platform/process.h"

namespace tw::testing {

using namespace std::chrono_literals;

// Runs GTK's loop until `done` gives true or `limit` passes; whether it did.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);
void pump_for(std::chrono::milliseconds d);

// Runs a program to its end while GTK's loop keeps running; its standard output.
Result<proc::Output> run_pumping(const proc::Command& cmd);

std::optional<std::string> read_file(const std::filesystem::path& path);

// The test window, started and focused; killed by its process id at the end.
class TestWindow {
 public:
  explicit TestWindow(std::string wm_class = "TwTestWindow");
  ~TestWindow();
  bool ready() const { return xid_ != 0; }
  unsigned long xid() const { return xid_; }
  // The text field's content as the window last wrote it.
  std::string text() const;
  // Waits (pumping) until the field holds `expected`; whether it did.
  bool wait_for_text(const std::string& expected);

 private:
  TempDir dir_{"tw-x11-window"};
  std::optional<proc::Child> child_;
  unsigned long xid_ = 0;
};

// A keyboard of the desktop as a user's hand would press it: key events on the server's own
// keyboard device (not the XTEST device that synthesized keys come from), on a connection
// of its own, so another thread may press and release while the main thread types. With
// Device::Xtest it presses through the XTEST device instead, as xdotool, VNC servers and
// on-screen keyboards do.
class UserKeyboard {
 public:
  enum class Device { Keyboard, Xtest };
  explicit UserKeyboard(Device device = Device::Keyboard);
  ~UserKeyboard();
  UserKeyboard(const UserKeyboard&) = delete;
  bool ready() const { return display_ && (xtest_ || device_); }
  // Keysym names joined by "+" ("ctrl+alt+k" as xdotool spells them: ctrl, alt, shift are
  // the left keys), pressed in order / released in reverse order.
  void down(const std::string& keys);
  void up(const std::string& keys);

 private:
  void send(const std::string& keys, bool press);
  void* display_ = nullptr;  // Display*
  void* device_ = nullptr;   // XDevice*
  bool xtest_ = false;
};

// The modifiers in effect on the core keyboard (XkbGetState), and the locked ones.
unsigned effective_modifiers();
unsigned locked_modifiers();

// The keys down on each kind of slave keyboard (the user's, the XTEST one), as
// "keyboards: 37 64; xtest: 50"; empty when none is down.
std::string keys_left_down();

}  // namespace tw::testing
