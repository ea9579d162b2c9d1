# Helpers shared by every module, test and benchmark directory.

# Precompiled headers. Nearly every header of ours includes nlohmann/json, and every test
# GoogleTest and GMock: parsed once per build instead of once per file, they stop being
# most of a clean build's time. One header of each kind is compiled and every module (or
# test, or benchmark) reuses it: the compile flags are the same across them. A file still
# includes what it uses; the precompiled header only makes that cheap.
set(TW_PCH_HEADERS <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <unordered_map> <vector>
  <nlohmann/json.hpp>)
set(TW_TEST_PCH_HEADERS ${TW_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)

# tw_pch(<target> module|test): <target> reuses the shared precompiled header of that kind.
function(tw_pch target kind)
  if(NOT TW_PCH)
    return()
  endif()
  set(host tw_pch_${kind})
  if(NOT TARGET ${host})
    set(src ${PROJECT_BINARY_DIR}/tw_pch_host.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Only here to compile the shared precompiled headers.\n")
    endif()
    add_library(${host} OBJECT ${src})
    target_link_libraries(${host} PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
    if(kind STREQUAL "test")
      target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest)
      target_precompile_headers(${host} PRIVATE ${TW_TEST_PCH_HEADERS})
    else()
      target_precompile_headers(${host} PRIVATE ${TW_PCH_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# tw_module(<name> SOURCES ... DEPS ...): the static library tw_<name>.
function(tw_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tw_${name} STATIC ${M_SOURCES})
  target_include_directories(tw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tw_${name} PUBLIC ${M_DEPS})
  # The source tree, for the development fallbacks under binaries/.
  target_compile_definitions(tw_${name} PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tw_pch(tw_${name} module)
endfunction()

# tw_add_test(<name> [TIMEOUT s] [LABELS ...] COMMAND ...): registers a command with CTest,
# with what every test of ours has (a time limit, 120 s unless given; no ggml backtraces).
function(tw_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;COMMAND" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "GGML_NO_BACKTRACE=1")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# tw_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [LABELS ...] [LAUNCHER cmd ...]): the
# GoogleTest program <name>_test, registered with CTest as <name>; LAUNCHER goes in front
# of the test's command line.
function(tw_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;LAUNCHER" ${ARGN})
  add_executable(${name}_test ${T_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${T_DEPS} tw_fakes GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_test PRIVATE
    TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TW_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tw_pch(${name}_test test)
  tw_add_test(${name} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}_test>)
endfunction()

# tw_bench(<name> SOURCES ... DEPS ...): the Google Benchmark program <name>_bench.
function(tw_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_bench ${B_SOURCES})
  target_link_libraries(${name}_bench PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(${name}_bench PRIVATE
    TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tw_pch(${name}_bench module)
endfunction()

# tw_unity_exclusions(<dir>): keeps out of the unity batches, in <dir> and below, every
# source that includes the X11 headers (directly or through ours): their macros (None,
# Status, Bool, ...) would rewrite the names of the files batched after them.
function(tw_unity_exclusions dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    foreach(s IN LISTS sources)
      if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE file)
      if(NOT EXISTS ${file})
        continue()
      endif()
      file(STRINGS ${file} x11 REGEX "#include [<\"](X11/|gdk/gdkx\\.h|gtk/gtkx\\.h|platform/linux/x11_)")
      if(x11)
        set_source_files_properties(${file} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    tw_unity_exclusions(${d})
  endforeach()
endfunction()
