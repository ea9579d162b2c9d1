# The desktop framework against the test desktop: real GTK windows with WebKitGTK pages,
# the tray on the session bus. Windows are shown, and shown windows take the focus, so the
# tests take a desktop of their own (INPUT).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_GTK_TEST_X REQUIRED IMPORTED_TARGET x11 xext)

# The test hooks into the layer, for these tests and the harness program.
add_library(tw_gtk_hooks STATIC gtk_hooks.cpp)
target_include_directories(tw_gtk_hooks PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tw_gtk_hooks PUBLIC tw_gtk_desktop)

tw_desktop_test(gtk_desktop
  SOURCES gtk_window_test.cpp gtk_pages_test.cpp gtk_loop_test.cpp gtk_tray_test.cpp gtk_harness_test.cpp
          gtk_support.cpp gtk_xlib.cpp
  DEPS tw_gtk_hooks tw_assets tw_process tw_x11_support tw_x11_services PkgConfig::TW_GTK_TEST_X TIMEOUT 180 INPUT
  PARTS windows "GtkWindowTest.*" pages "GtkPagesTest.*")
set_tests_properties(gtk_desktop gtk_desktop_pages PROPERTIES COST 60)

# Once more with GTK at scale 2, where logical and physical pixels differ.
tw_desktop_run(gtk_desktop_scaled COMMAND $<TARGET_FILE:gtk_desktop_test> --gtest_filter=GtkWindowTest.*
  INPUT ENVIRONMENT GDK_SCALE=2)
