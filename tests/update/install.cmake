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

tw_test(update_install SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp DEPS tw_update tw_update_release TIMEOUT 120)
