// The desktop framework on GTK 3: the main loop with its job queue and termination signals,
// the windows, the tray, and events pushed to the pages that listen to them.

#include "platform/linux/gtk_desktop.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/diag.h"

#include "platform/linux/gtk_main_queue.h"
#include "platform/linux/gtk_pages.h"
#include "platform/linux/gtk_screen.h"
#include "platform/linux/gtk_tray.h"
#include "platform/linux/gtk_window.h"

// Last: Xlib's macros (None, Status, Bool) would otherwise reach the toolkit headers.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tw::platform {
namespace {

using gtk::AppWindow;

// GLib's signal sources do not take SIGQUIT: its handler writes to this pipe instead.
int quit_pipe[2] = {-1, -1};
void on_quit_signal(int) {
  const char c = 0;
  (void)!::write(quit_pipe[1], &c, 1);
}

// The desktop whose exit handler runs when the display goes. Xlib has one handler for all
// connections and calls it on whichever thread met the loss.
class GtkDesktop;
std::atomic<GtkDesktop*> display_owner{nullptr};
int on_display_lost(Display* dpy);

class GtkDesktop final : public Desktop {
 public:
  GtkDesktop(AssetSource assets, Handlers handlers)
      : assets_(std::move(assets)), handlers_(std::move(handlers)), queue_(std::make_shared<gtk::MainQueue>()) {
    context_ = gtk::make_web_context(&assets_);
  }

  ~GtkDesktop() override {
    // Jobs hold this object: none may run once its parts start going.
    queue_->close();
    tray_.reset();
    {
      std::lock_guard lock(windows_m_);
      windows_.clear();
    }
    g_object_unref(context_);
  }

  Result<void> create_window(const WindowSpec& spec) override {
    if (!on_main_thread()) return Failure("windows are created on the main thread");
    std::lock_guard lock(windows_m_);
    for (const auto& w : windows_)
      if (w->label() == spec.label) return Failure("a window labelled " + spec.label + " already exists");
    AppWindow::Hooks hooks{handlers_.on_close_requested, handlers_.on_page_load, handlers_.on_ipc};
    windows_.push_back(std::make_unique<AppWindow>(spec, context_, queue_, std::move(hooks)));
    return {};
  }

  Window* window(std::string_view label) override { return find(label); }

  AppWindow* find(std::string_view label) {
    std::lock_guard lock(windows_m_);
    for (const auto& w : windows_)
      if (w->label() == label) return w.get();
    return nullptr;
  }

  Result<void> create_tray(const TraySpec& spec) override {
    if (!on_main_thread()) return Failure("the tray is created on the main thread");
    if (tray_) return Failure("the tray is already built");
    auto tray = gtk::Tray::create(spec, handlers_.on_tray_item);
    if (!tray) return Failure(tray.error());
    tray_ = std::move(*tray);
    return {};
  }

  void set_tray_text(std::string_view tooltip, std::string_view title) override {
    on_main([this, tooltip = std::string(tooltip), title = std::string(title)] {
      if (tray_) tray_->set_text(tooltip, title);
    });
  }

  std::optional<Monitor> primary_monitor() override {
    auto m = queue_->call<std::optional<Monitor>>([] { return Result<std::optional<Monitor>>(gtk::primary_monitor_now()); });
    return m ? *m : std::nullopt;
  }

  std::optional<PointerPosition> pointer_position() override {
    auto p = queue_->call<std::optional<PointerPosition>>(
        [] { return Result<std::optional<PointerPosition>>(gtk::pointer_now()); });
    return p ? *p : std::nullopt;
  }

  Result<void> emit_to_pages(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(windows_m_);
      if (windows_.empty()) return Failure("no window to deliver the event to");
    }
    // Who listens is decided when the job runs, in order with the pages' listen notices.
    return on_main([this, name = std::string(event), script = gtk::event_script(event, payload_json)] {
      std::lock_guard lock(windows_m_);
      for (const auto& w : windows_)
        if (w->page().listens(name)) w->page().run_script(script);
    });
  }

  Result<void> post_main(std::function<void()> job) override { return queue_->post(std::move(job)); }
  bool on_main_thread() const override { return queue_->on_main(); }

  int run(std::function<void()> on_ready) override;
  void exit(int status) override;

 private:
  // Page scripts of the main thread run at once, those of other threads in their order
  // through the queue; either way each thread's scripts reach a page in call order.
  Result<void> on_main(std::function<void()> job) {
    if (!on_main_thread()) return queue_->post(std::move(job));
    job();
    return {};
  }

  void end_loop(int status) {
    status_ = status;
    if (handlers_.on_exit) handlers_.on_exit();
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static gboolean on_signal(gpointer self) {
    static_cast<GtkDesktop*>(self)->exit(0);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_quit_pipe(gint fd, GIOCondition, gpointer self) {
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
    return on_signal(self);
  }

  void watch_quit_signal();

 public:
  // Called from Xlib's I/O error handler for GDK's connection: the loop cannot go on, so the
  // exit handler runs, once, on the main thread, and the process ends with status 1 as the
  // toolkit would end it. Another thread that meets the loss hands the exit to the main
  // thread and waits there for the end (the handler must not return).
  [[noreturn]] void lose_display() {
    if (!on_main_thread()) {
      (void)queue_->post([this] { lose_display(); });
      for (;;) ::pause();
    }
    static std::once_flag once;
    std::call_once(once, [this] {
      diag("lost the connection to the display; quitting");
      if (handlers_.on_exit) handlers_.on_exit();
    });
    std::fflush(nullptr);
    ::_exit(1);
  }

 private:

  AssetSource assets_;  // the web context answers from it, so it stays put
  Handlers handlers_;
  std::shared_ptr<gtk::MainQueue> queue_;
  WebKitWebContext* context_ = nullptr;
  std::mutex windows_m_;
  std::vector<std::unique_ptr<AppWindow>> windows_;
  std::unique_ptr<gtk::Tray> tray_;
  std::atomic<bool> exiting_{false};
  int status_ = 0;
};

int on_display_lost(Display* dpy) {
  GdkDisplay* gdk = gdk_display_get_default();
  bool toolkits = gdk && GDK_IS_X11_DISPLAY(gdk) && gdk_x11_display_get_xdisplay(gdk) == dpy;
  // A connection of our own (x11::open_own_display) just fails from now on; its thread
  // carries on.
  if (!toolkits) return 0;
  if (GtkDesktop* desktop = display_owner.load()) desktop->lose_display();
  ::_exit(1);
}

void GtkDesktop::watch_quit_signal() {
  if (quit_pipe[0] < 0 && ::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action{};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGQUIT, &action, nullptr);
}

int GtkDesktop::run(std::function<void()> on_ready) {
  // Every way the session ends the process takes the exit path, so the speech server goes.
  guint term = g_unix_signal_add(SIGTERM, on_signal, this);
  guint intr = g_unix_signal_add(SIGINT, on_signal, this);
  guint hup = g_unix_signal_add(SIGHUP, on_signal, this);
  watch_quit_signal();
  guint quit = quit_pipe[0] >= 0 ? g_unix_fd_add(quit_pipe[0], G_IO_IN, on_quit_pipe, this) : 0;
  display_owner.store(this);
  XIOErrorHandler toolkit_handler = XSetIOErrorHandler(on_display_lost);
  struct Ready {
    std::function<void()> fn;
    guint source = 0;
  } ready{std::move(on_ready)};
  // Ahead of the queue's jobs: the caller's start comes first once the loop runs.
  ready.source = g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
    auto* r = static_cast<Ready*>(data);
    r->source = 0;
    if (r->fn) r->fn();
    return G_SOURCE_REMOVE;
  }, &ready, nullptr);
  gtk_main();
  if (ready.source != 0) g_source_remove(ready.source);
  XSetIOErrorHandler(toolkit_handler);
  display_owner.store(nullptr);
  g_source_remove(term);
  g_source_remove(intr);
  g_source_remove(hup);
  if (quit != 0) g_source_remove(quit);
  queue_->close();
  // The toolkit's own clean-up before the process ends or restarts: the tray leaves the
  // bus and takes its icon file along.
  tray_.reset();
  return status_;
}

void GtkDesktop::exit(int status) {
  if (exiting_.exchange(true)) return;
  // Always through the queue, so an exit before run() ends the loop as soon as it starts.
  (void)queue_->post([this, status] { end_loop(status); });
}

}  // namespace

std::unique_ptr<Desktop> make_gtk_desktop(AssetSource assets, Desktop::Handlers handlers) {
  return std::make_unique<GtkDesktop>(std::move(assets), std::move(handlers));
}

gtk::PageView* gtk::page_of(Desktop& desktop, std::string_view label) {
  AppWindow* w = dynamic_cast<GtkDesktop&>(desktop).find(label);
  return w ? &w->page() : nullptr;
}

}  // namespace tw::platform
