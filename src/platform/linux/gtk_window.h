#pragma once
// A window of the desktop: a GTK toplevel holding one page view, configured from its
// WindowSpec, realized (so it exists on the X server) but hidden until shown.

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/desktop.h"
#include "platform/linux/gtk_main_queue.h"
#include "platform/linux/gtk_pages.h"

namespace tw::platform::gtk {

class AppWindow : public Window {
 public:
  struct Hooks {
    std::function<bool(Window& window)> on_close;  // true keeps the window
    std::function<void(Window& window, PageLoadKind kind, const std::string& uri)> on_load;
    std::function<void(IpcCall call, IpcReply reply)> on_call;
  };

  // Main thread.
  AppWindow(const WindowSpec& spec, WebKitWebContext* context, std::shared_ptr<MainQueue> queue, Hooks hooks);
  ~AppWindow() override;

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<bool> is_visible() override;
  Result<void> set_position(int x, int y) override;
  Result<Rect> outer_rect() override;
  Result<void> set_visible_on_all_workspaces(bool on) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> set_skip_taskbar(bool skip) override;

  // Main thread.
  PageView& page() { return *page_; }

 private:
  void configure(const WindowSpec& spec);
  // Runs `fn` with the live window on the main thread; fails once the window was closed.
  template <class T>
  Result<T> with_window(std::function<Result<T>(GtkWindow*)> fn);
  Result<void> with_window_do(std::function<void(GtkWindow*)> fn);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);

  std::string label_;
  std::shared_ptr<MainQueue> queue_;
  Hooks hooks_;
  std::unique_ptr<PageView> page_;
  GtkWidget* window_ = nullptr;  // null once the window was closed
};

}  // namespace tw::platform::gtk
