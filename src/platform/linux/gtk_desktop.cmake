# The desktop framework: GTK 3 windows with WebKitGTK 4.1 pages, the IPC transport and an
# ayatana-appindicator tray.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::TW_GTK3)
  pkg_check_modules(TW_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
endif()
pkg_check_modules(TW_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
pkg_check_modules(TW_APPINDICATOR REQUIRED IMPORTED_TARGET GLOBAL ayatana-appindicator3-0.1)

tw_module(gtk_desktop
  SOURCES linux/gtk_desktop.cpp linux/gtk_main_queue.cpp linux/gtk_pages.cpp linux/gtk_scheme.cpp
          linux/gtk_screen.cpp linux/gtk_tray.cpp linux/gtk_window.cpp
  DEPS tw_common nlohmann_json::nlohmann_json PkgConfig::TW_GTK3 PkgConfig::TW_WEBKIT PkgConfig::TW_APPINDICATOR
       PkgConfig::TW_XLIBS)
