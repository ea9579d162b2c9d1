#include "platform/linux/gtk_window.h"

namespace tw::platform::gtk {
namespace {

constexpr const char* WM_NAME = "tavlo-whisper";
constexpr const char* WM_CLASS = "Tavlo-whisper";

}  // namespace

AppWindow::AppWindow(const WindowSpec& spec, WebKitWebContext* context, std::shared_ptr<MainQueue> queue, Hooks hooks)
    : label_(spec.label), queue_(std::move(queue)), hooks_(std::move(hooks)) {
  PageView::Events events;
  events.on_load = [this](PageLoadKind kind, const std::string& uri) {
    if (hooks_.on_load) hooks_.on_load(*this, kind, uri);
  };
  events.on_call = [this](std::string cmd, nlohmann::json args, IpcReply reply) {
    if (hooks_.on_call) hooks_.on_call(IpcCall{label_, std::move(cmd), std::move(args)}, std::move(reply));
  };
  page_ = std::make_unique<PageView>(context, queue_, std::move(events));
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  configure(spec);
  gtk_container_add(GTK_CONTAINER(window_), page_->widget());
  gtk_widget_show(page_->widget());
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // Realized now, so the window exists on the display (hidden) from the start.
  gtk_widget_realize(window_);
  page_->load_page(spec.page);
}

AppWindow::~AppWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  page_.reset();
}

void AppWindow::configure(const WindowSpec& spec) {
  auto* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, spec.title.c_str());
  // The shell sets the program class too; the windows carry it whoever made the process.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(w, WM_NAME, WM_CLASS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_default_size(w, spec.width, spec.height);
  // A window that cannot be resized takes its size from its content.
  if (!spec.resizable) gtk_widget_set_size_request(page_->widget(), spec.width, spec.height);
  gtk_window_set_resizable(w, spec.resizable);
  if (spec.min_size) {
    GdkGeometry hints{};
    hints.min_width = spec.min_size->first;
    hints.min_height = spec.min_size->second;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w, spec.decorations);
  gtk_window_set_keep_above(w, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, spec.skip_taskbar);
  gtk_window_set_focus_on_map(w, spec.focused);
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    page_->make_transparent();
  }
}

template <class T>
Result<T> AppWindow::with_window(std::function<Result<T>(GtkWindow*)> fn) {
  return queue_->call<T>([this, fn = std::move(fn)]() -> Result<T> {
    if (!window_) return Failure("the window is closed");
    return fn(GTK_WINDOW(window_));
  });
}

Result<void> AppWindow::with_window_do(std::function<void(GtkWindow*)> fn) {
  return with_window<void>([fn = std::move(fn)](GtkWindow* w) -> Result<void> {
    fn(w);
    return {};
  });
}

Result<void> AppWindow::show() {
  return with_window_do([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

Result<void> AppWindow::hide() {
  return with_window_do([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

Result<void> AppWindow::focus() {
  return with_window_do([](GtkWindow* w) { gtk_window_present(w); });
}

Result<bool> AppWindow::is_visible() {
  return with_window<bool>([](GtkWindow* w) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(w)) != 0; });
}

// GTK works in logical pixels; the desktop layer speaks physical ones.
Result<void> AppWindow::set_position(int x, int y) {
  return with_window_do([x, y](GtkWindow* w) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    gtk_window_move(w, x / scale, y / scale);
  });
}

Result<Rect> AppWindow::outer_rect() {
  return with_window<Rect>([](GtkWindow* w) -> Result<Rect> {
    auto* widget = GTK_WIDGET(w);
    int scale = gtk_widget_get_scale_factor(widget);
    GdkRectangle r{};
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && gtk_widget_get_mapped(widget)) {
      gdk_window_get_frame_extents(gdk, &r);
    } else {
      // Not on screen: where it will appear, at its content size (no frame yet).
      gtk_window_get_position(w, &r.x, &r.y);
      gtk_window_get_size(w, &r.width, &r.height);
    }
    return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  });
}

Result<void> AppWindow::set_visible_on_all_workspaces(bool on) {
  return with_window_do([on](GtkWindow* w) { on ? gtk_window_stick(w) : gtk_window_unstick(w); });
}

Result<void> AppWindow::set_ignore_cursor_events(bool ignore) {
  return with_window_do([ignore](GtkWindow* w) {
    if (!ignore) {
      gtk_widget_input_shape_combine_region(GTK_WIDGET(w), nullptr);
      return;
    }
    // An empty input shape: every click falls through to what lies below.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(w), empty);
    cairo_region_destroy(empty);
  });
}

Result<void> AppWindow::set_skip_taskbar(bool skip) {
  return with_window_do([skip](GtkWindow* w) { gtk_window_set_skip_taskbar_hint(w, skip); });
}

gboolean AppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  return self->hooks_.on_close && self->hooks_.on_close(*self) ? TRUE : FALSE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer data) { static_cast<AppWindow*>(data)->window_ = nullptr; }

}  // namespace tw::platform::gtk
