# Platform pieces of the running application: decoding its bundled images (gdk-pixbuf,
# no display needed) and opening the display for the toolkit (GTK, the executable only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_PIXBUF REQUIRED IMPORTED_TARGET GLOBAL gdk-pixbuf-2.0)
pkg_check_modules(TW_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)

tw_module(image_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp
  DEPS tw_common PkgConfig::TW_PIXBUF)
tw_module(display SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_open.cpp
  DEPS tw_common PkgConfig::TW_GTK3)
