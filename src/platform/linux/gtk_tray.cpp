#include "platform/linux/gtk_tray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <optional>
#include <system_error>
#include <vector>

#include "common/diag.h"

namespace tw::platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DIR_NAME = "tavlo-whisper-tray";
constexpr std::string_view FILE_PREFIX = "icon-";

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = g_getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// Where the icon folder may live: the user's runtime folder when it exists, then the
// user's cache folder. Never the temporary folder, whose failure would cost the tray.
std::vector<fs::path> icon_bases() {
  std::vector<fs::path> bases;
  std::error_code ec;
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); runtime && fs::is_directory(*runtime, ec))
    bases.push_back(*runtime);
  if (auto cache = absolute_env("XDG_CACHE_HOME")) bases.push_back(*cache);
  else if (auto home = absolute_env("HOME")) bases.push_back(*home / ".cache");
  return bases;
}

// The one icon folder of this user under `base` (mode 700), made on first use and reused.
Result<fs::path> private_dir(const fs::path& base) {
  std::error_code ec;
  fs::create_directories(base, ec);
  fs::path dir = base / DIR_NAME;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Failure(dir.string() + ": " + errno_text());
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return Failure(dir.string() + ": " + errno_text());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return Failure(dir.string() + " is not a private folder of this user");
  return dir;
}

// The application may end without tearing its tray down (a kill, a lost display): each
// icon file is removed once the process named in it has gone.
void remove_stale_icons(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(FILE_PREFIX)) continue;
    pid_t pid = 0;
    const char* digits = name.data() + FILE_PREFIX.size();
    auto [end, err] = std::from_chars(digits, name.data() + name.size(), pid);
    if (err != std::errc() || *end != '-' || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    fs::remove(entry.path(), ec);
  }
}

Result<fs::path> icon_dir() {
  std::string why = "no runtime or cache folder";
  for (const fs::path& base : icon_bases()) {
    auto dir = private_dir(base);
    if (dir) {
      remove_stale_icons(*dir);
      return dir;
    }
    why = dir.error();
  }
  return Failure(why);
}

// Several trays of one process (tests) each get a file of their own.
std::string icon_name() {
  static std::atomic<unsigned> count{0};
  return std::string(FILE_PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".png";
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const TraySpec& spec, OnItem on_item) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_item_ = std::move(on_item);
  if (spec.icon_rgba) {
    const auto& [size, pixels] = *spec.icon_rgba;
    if (size.first <= 0 || size.second <= 0 || pixels.size() != static_cast<std::size_t>(size.first) * size.second * 4)
      return Failure("tray icon pixels do not match its size");
    // A missing icon costs nothing else: the tray goes on blank.
    if (auto written = tray->write_icon(spec); !written) {
      diag(written.error() + "; tray icon may be blank");
      tray->drop_icon_file();
    }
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
  drop_icon_file();
}

// Ours is the file; the folder goes only when no other tray's file is left in it.
void Tray::drop_icon_file() {
  std::error_code ec;
  if (!icon_file_.empty()) std::filesystem::remove(icon_file_, ec);
  if (!icon_dir_.empty()) ::rmdir(icon_dir_.c_str());
  icon_file_.clear();
  icon_dir_.clear();
}

Result<void> Tray::write_icon(const TraySpec& spec) {
  const auto& [size, pixels] = *spec.icon_rgba;
  const auto [width, height] = size;
  auto dir = icon_dir();
  if (!dir) return Failure("cannot create the tray icon folder: " + dir.error());
  icon_dir_ = *dir;
  icon_file_ = (icon_dir_ / icon_name()).string();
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
