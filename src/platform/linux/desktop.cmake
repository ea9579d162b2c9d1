# The X11/GTK desktop backends: the hotkey grammar (no display needed), the global
# hotkeys, and the clipboard, keystroke, frontmost-window and permission services.
tw_module(hotkey_parse SOURCES linux/x11_hotkey_parse.cpp linux/x11_keysyms.cpp DEPS tw_common)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(TW_XLIBS REQUIRED IMPORTED_TARGET GLOBAL x11 xtst xi)

tw_module(x11_services
  SOURCES linux/x11_hotkeys.cpp linux/gtk_clipboard.cpp linux/x11_input_synth.cpp
          linux/x11_desktop_services.cpp linux/x11_display.cpp linux/x11_leftovers.cpp
  DEPS tw_common tw_hotkey_parse PkgConfig::TW_GTK3 PkgConfig::TW_XLIBS)
