#pragma once
// The tray icon: an ayatana-appindicator with the application's two-item menu. The icon pixels
// are written as a PNG into a private folder of ours and named to the indicator by its
// full path; the folder goes when the tray does. (No icon theme path: the library's
// fallback icon, used when no tray host runs, reads past the theme's search path list
// when one is set.)

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/desktop.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace tw::platform::gtk {

class Tray {
 public:
  using OnItem = std::function<void(const std::string& item_id)>;

  // Main thread.
  static Result<std::unique_ptr<Tray>> create(const TraySpec& spec, OnItem on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Main thread. Tooltip → the indicator's title; title → its label (empty removes it).
  void set_text(std::string_view tooltip, std::string_view title);

 private:
  Tray() = default;
  Result<void> write_icon(const TraySpec& spec);
  void drop_icon_file();
  void build_menu(const TraySpec& spec);

  OnItem on_item_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::filesystem::path icon_dir_;
  std::string icon_file_;
  std::vector<std::unique_ptr<std::string>> item_ids_;  // the data of the items' signals
};

}  // namespace tw::platform::gtk
