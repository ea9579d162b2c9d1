#pragma once
// The desktop framework the shell runs on: the main loop, the application's windows with
// their web pages, the pages carried in the program, the IPC transport between pages and
// core, events pushed to every page, the tray icon and main-thread jobs. The Linux backend
// (GTK 3, WebKitGTK 4.1, ayatana-appindicator) is made by make_gtk_desktop() in
// linux/gtk_desktop.h; the core reaches it only through this header.
//
// Threads: run() on the main thread, which it turns into the event loop. Every other call
// may come from any thread unless it says otherwise; a call off the main thread that needs
// an answer runs as a main-thread job and waits for it (up to a few seconds), failing with
// the layer's text when the loop cannot take it (for example it has ended). Failures carry
// a displayable text; most callers ignore them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw::platform {

// How a window is created (all sizes in logical pixels). Every window starts hidden.
struct WindowSpec {
  std::string label;  // "hub", "pill", ...
  std::string page;   // path under the carried pages, e.g. "index.html"
  std::string title;
  int width = 0;
  int height = 0;
  std::optional<std::pair<int, int>> min_size;
  bool resizable = true;
  bool focused = false;       // takes the keyboard focus when first shown
  bool transparent = false;   // RGBA visual and a transparent page background
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
};

// Physical pixels, in desktop coordinates.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Monitor {
  Rect frame;          // the whole monitor, not its work area
  double scale = 1.0;  // its scale factor
};

struct PointerPosition {
  double x = 0;
  double y = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;  // raise and give it the keyboard focus
  virtual Result<bool> is_visible() = 0;
  // Position of the window's outer frame, physical pixels.
  virtual Result<void> set_position(int x, int y) = 0;
  // The outer frame's position and size, physical pixels.
  virtual Result<Rect> outer_rect() = 0;
  virtual Result<void> set_visible_on_all_workspaces(bool on) = 0;
  // Click-through: when true, mouse input goes to whatever lies below the window.
  virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
  // The window's taskbar entry (the "Dock icon" of other desktops).
  virtual Result<void> set_skip_taskbar(bool skip) = 0;
};

enum class PageLoadKind { Started, Finished };

// A command call from a page: {id, cmd, args} posted by the page's bridge script from the
// application's own origin (messages of any other origin never get here).
struct IpcCall {
  std::string window;  // label of the calling window
  std::string cmd;
  nlohmann::json args;  // the argument object as the page sent it (any JSON value)
};

// Answers the page's promise: a value resolves it, an error text rejects it with that text
// unchanged. Call exactly once, from any thread; a reply to a page that has gone is dropped.
using IpcReply = std::function<void(Result<nlohmann::ordered_json>)>;

struct TraySpec {
  std::string id;          // the indicator's id ("tavlo-whisper"; its bus path uses "_" for "-")
  std::string tooltip;     // the indicator's title on Linux
  struct Item {
    std::string id;
    std::string label;
  };
  std::vector<Item> items;  // in menu order
  // The icon as 8-bit RGBA pixels; none: the tray has no icon.
  std::optional<std::pair<std::pair<int, int>, std::vector<std::uint8_t>>> icon_rgba;
};

class Desktop {
 public:
  struct Handlers {
    // Main thread. A close request of a window; return true to prevent the close.
    std::function<bool(Window& window)> on_close_requested;
    // Main thread. Every page load of every webview.
    std::function<void(Window& window, PageLoadKind kind, const std::string& url)> on_page_load;
    // Main thread, from the main-thread job queue (never inside the webview's message
    // callback), a page's calls in the order it sent them; a call whose page has gone by
    // then is dropped. The reply may be kept and called later.
    std::function<void(IpcCall call, IpcReply reply)> on_ipc;
    // Main thread. A tray menu item was chosen.
    std::function<void(const std::string& item_id)> on_tray_item;
    // Main thread, once, when the loop is about to end (exit() or a termination signal),
    // before windows and tray are torn down.
    std::function<void()> on_exit;
  };

  virtual ~Desktop() = default;

  // Main thread, before run(). Windows are created hidden; their pages start loading.
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual Window* window(std::string_view label) = 0;

  // Main thread. Builds the tray icon and its menu; it lives until the process ends.
  virtual Result<void> create_tray(const TraySpec& spec) = 0;
  // Tooltip and title (an empty title removes it). Does nothing without a tray.
  virtual void set_tray_text(std::string_view tooltip, std::string_view title) = 0;

  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<PointerPosition> pointer_position() = 0;

  // Delivers an event to every page that listens to `event` (the page-side bridge tells the
  // core when it starts and stops, and a page that loads anew starts with none): its
  // listeners get the payload (already JSON text). Events of one thread reach each page in
  // call order. Fails only when there is no window at all.
  virtual Result<void> emit_to_pages(std::string_view event, std::string payload_json) = 0;

  // Queues `job` for the main thread. Fails (job dropped) once the loop no longer takes jobs.
  virtual Result<void> post_main(std::function<void()> job) = 0;
  virtual bool on_main_thread() const = 0;

  // Main thread: runs `on_ready` once the loop runs, then the loop until exit() or SIGTERM /
  // SIGINT; returns the exit status (0 for a signal).
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends the loop with `status` through on_exit. Any thread.
  virtual void exit(int status) = 0;
};

// A carried page file: its bytes, decompressed, and its content type.
struct ServedAsset {
  std::string bytes;
  std::string content_type;
};
// Looks up a path ("/index.html"); none answers 404. Any thread the loop calls it on.
using AssetSource = std::function<std::optional<ServedAsset>(std::string_view path)>;

}  // namespace tw::platform
