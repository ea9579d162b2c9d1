# The updater against an update endpoint on 127.0.0.1 (cpp-httplib), with packages signed by
# the real minisign and packed by the real tar.
if(NOT TARGET tw_update)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_UPDATE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(tw_update_release STATIC ${CMAKE_CURRENT_LIST_DIR}/install_release.cpp)
target_include_directories(tw_update_release PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tw_update_release PUBLIC tw_process tw_update_verify tw_paths PkgConfig::TW_UPDATE_HTTPLIB GTest::gtest)
target_compile_definitions(tw_update_release PRIVATE TW_MINISIGN="${TW_MINISIGN_PROGRAM}")

tw_test(update_install SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
  DEPS tw_update tw_update_settings tw_update_release OpenSSL::Crypto TIMEOUT 300)

# Install and restart of the real program: the application's start-up compiled once more
# with the test's updater settings, run from an installed folder on the test desktop.
# The shell and page-driver helpers come from tests/shell and tests/harness, built with the program.
if(NOT TARGET tavlo_whisper)
  return()
endif()
tw_shell_program(tw_update_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/restart_app.cpp ${CMAKE_CURRENT_LIST_DIR}/restart_settings.cpp
  DEPS tw_harness_driver)

tw_desktop_test(update_restart SOURCES ${CMAKE_CURRENT_LIST_DIR}/restart_test.cpp
  DEPS tw_shell_support tw_update_release TIMEOUT 480 INPUT)
set_tests_properties(update_restart PROPERTIES COST 100)
target_compile_definitions(update_restart_test PRIVATE TW_UPDATE_APP="$<TARGET_FILE:tw_update_app>")
add_dependencies(update_restart_test tw_update_app)
# A program that cannot be loaded from a folder that lacks libonnxruntime.so.1 (the
# installed program's run path, without the build tree's).
add_executable(tw_update_needs_library ${CMAKE_CURRENT_LIST_DIR}/needs_library.cpp)
target_link_libraries(tw_update_needs_library PRIVATE tw_onnxruntime)
set_target_properties(tw_update_needs_library PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
target_compile_definitions(update_restart_test PRIVATE TW_NEEDS_LIBRARY="$<TARGET_FILE:tw_update_needs_library>")
add_dependencies(update_restart_test tw_update_needs_library)
