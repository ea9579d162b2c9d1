#include "platform/linux/gtk_tray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <system_error>

namespace tw::platform::gtk {
namespace {

constexpr std::string_view DIR_PREFIX = "tavlo-whisper-tray-";

// The application ends without tearing its tray down, so the icon folders of earlier runs
// stay behind; each is removed once the process named in it has gone.
void remove_stale_dirs(const std::filesystem::path& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(DIR_PREFIX) || entry.symlink_status(ec).type() != std::filesystem::file_type::directory)
      continue;
    pid_t pid = 0;
    const char* digits = name.data() + DIR_PREFIX.size();
    auto [end, err] = std::from_chars(digits, name.data() + name.size(), pid);
    if (err != std::errc() || *end != '-' || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

// A private folder (mode 700) for the icon, under the runtime folder when there is one.
Result<std::filesystem::path> make_private_dir() {
  std::error_code ec;
  std::filesystem::path base = g_get_tmp_dir();
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && std::filesystem::is_directory(runtime, ec))
    base = runtime;
  remove_stale_dirs(base);
  std::string templ = (base / (std::string(DIR_PREFIX) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) return Failure("cannot create the tray icon folder: " + std::string(g_strerror(errno)));
  return std::filesystem::path(templ);
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const TraySpec& spec, OnItem on_item) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_item_ = std::move(on_item);
  if (spec.icon_rgba) {
    if (auto written = tray->write_icon(spec); !written) return Failure(written.error());
  }
  tray->indicator_ = app_indicator_new(spec.id.c_str(), tray->icon_file_.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator_) return Failure("cannot create the tray icon");
  if (!tray->icon_file_.empty()) app_indicator_set_icon_full(tray->indicator_, tray->icon_file_.c_str(), spec.tooltip.c_str());
  app_indicator_set_title(tray->indicator_, spec.tooltip.c_str());
  tray->build_menu(spec);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!icon_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(icon_dir_, ec);
  }
}

Result<void> Tray::write_icon(const TraySpec& spec) {
  const auto& [size, pixels] = *spec.icon_rgba;
  const auto [width, height] = size;
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4)
    return Failure("tray icon pixels do not match its size");
  auto dir = make_private_dir();
  if (!dir) return Failure(dir.error());
  icon_dir_ = *dir;
  icon_file_ = (icon_dir_ / "tray-icon.png").string();
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
  g_bytes_unref(bytes);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, icon_file_.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (saved) return {};
  std::string text = "cannot write the tray icon: " + std::string(error ? error->message : "unknown error");
  g_clear_error(&error);
  return Failure(text);
}

void Tray::build_menu(const TraySpec& spec) {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& item : spec.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    item_ids_.push_back(std::make_unique<std::string>(item.id));
    g_object_set_data(G_OBJECT(entry), "tw-tray", this);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer id) {
                       auto* tray = static_cast<Tray*>(g_object_get_data(G_OBJECT(entry), "tw-tray"));
                       if (tray->on_item_) tray->on_item_(*static_cast<std::string*>(id));
                     }),
                     item_ids_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
}

void Tray::set_text(std::string_view tooltip, std::string_view title) {
  if (!indicator_) return;
  std::string tip(tooltip), label(title);
  app_indicator_set_title(indicator_, tip.c_str());
  app_indicator_set_label(indicator_, label.c_str(), label.c_str());
}

}  // namespace tw::platform::gtk
