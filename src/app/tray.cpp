#include "app/tray.h"

#include "common/diag.h"

namespace tw::run {

platform::TraySpec tray_spec(const std::optional<platform::Image>& icon) {
  // The id names the indicator's bus objects, so it is the package name.
  platform::TraySpec spec{.id = "tavlo-whisper",
                          .tooltip = "Tavlo Vadader",
                          .items = {{"open-hub", "Open Tavlo Vadader"}, {"quit", "Quit Tavlo Vadader"}},
                          .icon_rgba = std::nullopt};
  if (icon) {
    spec.icon_rgba = std::pair{std::pair{static_cast<int>(icon->width), static_cast<int>(icon->height)},
                               icon->rgba};
  } else {
    diag("bundled window icon missing; tray icon may be blank");
  }
  return spec;
}

Result<void> setup_tray(platform::Desktop& desktop, const std::optional<platform::Image>& icon) {
  return desktop.create_tray(tray_spec(icon));
}

void on_tray_item(AppHandle& app, const std::string& item_id) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "open-hub") {
    app.show_hub();
  }
}

}  // namespace tw::run
