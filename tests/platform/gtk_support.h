#pragma once
// Helpers of the desktop-framework tests: a desktop serving the small pages of
// tests/platform/gtk_pages whose handlers record everything that reaches them, and Xlib
// reads of its windows as the window manager and other programs see them.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/temp_dir.h"
#include "platform/gtk_hooks.h"
#include "x11/support.h"  // pump_until

namespace tw::testing {

using namespace std::chrono_literals;

// The addresses the run's default browser was asked to open, oldest first. It stands in
// for the user's browser and only writes them down.
std::vector<std::string> opened_in_browser();

// The pages of tests/platform/gtk_pages, served as the carried pages are.
platform::AssetSource test_pages();

platform::WindowSpec hub_spec(std::string label);
platform::WindowSpec pill_spec(std::string label);

struct Seen {
  struct Call {
    platform::IpcCall call;
    platform::IpcReply reply;
  };
  struct Load {
    std::string window;
    platform::PageLoadKind kind;
    std::string url;
  };
  std::vector<Call> calls;
  std::vector<Load> loads;
  std::vector<std::string> close_requests;
  std::vector<std::string> tray_items;
  int exits = 0;
  bool keep_open = true;  // what a close request answers
};

class DesktopRig {
 public:
  explicit DesktopRig(platform::AssetSource pages = test_pages());
  // Creates the window and waits until its page has called `ready_cmd` (the test pages'
  // module script says "loaded").
  platform::Window& open(const platform::WindowSpec& spec, std::string_view ready_cmd = "loaded");
  // The calls of `cmd`, from `window` when one is named.
  std::vector<Seen::Call*> calls(std::string_view cmd, std::string_view window = "");
  bool wait_calls(std::string_view cmd, std::size_t n, std::string_view window = "");
  // Runs `js` in the window's page and waits for its value (JSON text).
  Result<std::string> script(std::string_view window, std::string js);

  Seen seen;
  std::unique_ptr<platform::Desktop> desktop;
};

// Runs `fn` on a thread of its own while the main loop runs; its result.
template <class F>
auto off_main(F fn) -> decltype(fn()) {
  auto running = std::async(std::launch::async, std::move(fn));
  pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 30s);
  return running.get();
}

// Xlib views of a window of this process, found by its title.
using XWindow = unsigned long;
XWindow xid_of(const std::string& title);
std::pair<std::string, std::string> wm_class(XWindow xid);
std::set<std::string> net_wm_state(XWindow xid);
// The window's desktop as the window manager placed it; 0xFFFFFFFF is every desktop.
std::optional<unsigned long> net_wm_desktop(XWindow xid);
bool is_mapped(XWindow xid);
int visual_depth(XWindow xid);
bool override_redirect(XWindow xid);
// The decorations field of _MOTIF_WM_HINTS; none when the window has no such hints.
std::optional<long> motif_decorations(XWindow xid);
// The minimum size of WM_NORMAL_HINTS; none when it sets none.
std::optional<std::pair<int, int>> min_size_hint(XWindow xid);
// Position of the window's content on the root window, physical pixels.
std::pair<int, int> root_position(XWindow xid);
// The rectangles of the window's input shape.
int input_rect_count(XWindow xid);
// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void request_close(XWindow xid);
void warp_pointer(int x, int y);
std::pair<int, int> display_size();
// The scale GDK runs at (GDK_SCALE), 1 when unset.
int gdk_scale();

}  // namespace tw::testing
