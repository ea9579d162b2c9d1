# The test desktop as a CTest fixture.
#
# tw_desktop_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [LABELS ...]) builds the
# GoogleTest program <name>_test like tw_test and registers it as <name>, needing the
# fixture "tw_desktop": CTest runs the setup test "desktop_start" once before the first
# desktop test of a run (also under `ctest -R`) and "desktop_stop" after the last, and
# each desktop test runs through `scripts/test-desktop exec`, so it sees:
#   DISPLAY                   Xvfb (1280x800x24) with openbox and xcompmgr on it
#   XDG_RUNTIME_DIR           the desktop's private folder (mode 700)
#   DBUS_SESSION_BUS_ADDRESS  its session bus
#   PULSE_SERVER              its PulseAudio: null sink "out", default source "mic"
#   TW_TEST_MIC_SOURCE        "mic", a pipe source, s16le mono at TW_TEST_MIC_RATE (48000)
#   TW_TEST_MIC_FIFO          the FIFO that feeds "mic"; a write blocks until something
#                             records, so start recording first and feed at real-time
#                             speed (`pv -qL 96000 < speech.raw > "$TW_TEST_MIC_FIFO"`)
#   TW_DESKTOP_RUNTIME        the runtime folder (logs of every service are there)
# All desktop tests of a run share one desktop: a test that needs a source of its own
# (its own rate or channels, or feeding concurrently with others) loads a pipe source with
# `pactl load-module module-pipe-source` under a unique name and unloads it afterwards.
# The state file is <build>/test-desktop.env: one ctest run per build folder at a time (a
# new run stops a desktop left behind by an interrupted one). Shell tests and benchmarks
# use `scripts/test-desktop run CMD...`, which starts and stops a desktop around one command.

set(TW_DESKTOP_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/test-desktop)
set(TW_DESKTOP_STATE ${PROJECT_BINARY_DIR}/test-desktop.env)

# The setup and cleanup tests, registered once, by the first desktop test.
function(tw_desktop_fixture)
  get_property(done GLOBAL PROPERTY TW_DESKTOP_FIXTURE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY TW_DESKTOP_FIXTURE ON)
  add_test(NAME desktop_start COMMAND bash ${TW_DESKTOP_SCRIPT} start ${TW_DESKTOP_STATE})
  add_test(NAME desktop_stop COMMAND bash ${TW_DESKTOP_SCRIPT} stop ${TW_DESKTOP_STATE})
  set_tests_properties(desktop_start PROPERTIES FIXTURES_SETUP tw_desktop TIMEOUT 60)
  set_tests_properties(desktop_stop PROPERTIES FIXTURES_CLEANUP tw_desktop TIMEOUT 60)
endfunction()

function(tw_desktop_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  tw_desktop_fixture()
  tw_test(${name} SOURCES ${T_SOURCES} DEPS ${T_DEPS} TIMEOUT ${T_TIMEOUT}
    LABELS desktop ${T_LABELS}
    LAUNCHER bash ${TW_DESKTOP_SCRIPT} exec ${TW_DESKTOP_STATE})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED tw_desktop)
endfunction()
