# The test desktops as a CTest fixture.
#
# tw_desktop_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [LABELS ...] [INPUT]
#                 [PARTS <part> <gtest filter> ...]) builds the GoogleTest program
# <name>_test like tw_test and registers it as <name>, needing the fixture "tw_desktop":
# CTest runs the setup test "desktop_start" once before the first desktop test of a run
# (also under `ctest -R`) and "desktop_stop" after the last. The fixture starts
# TW_TEST_DESKTOPS desktops side by side; each desktop test runs through
# `scripts/test-desktop exec`, so it sees:
#   DISPLAY                   Xvfb (1280x800x24) with openbox and xcompmgr on it
#   XDG_RUNTIME_DIR           the desktop's private folder (mode 700)
#   DBUS_SESSION_BUS_ADDRESS  its session bus
#   PULSE_SERVER              its PulseAudio: null sink "out", default source "mic"
#   TW_TEST_MIC_SOURCE        "mic", a pipe source, s16le mono at TW_TEST_MIC_RATE (48000)
#   TW_TEST_MIC_FIFO          the FIFO that feeds "mic"; a write blocks until something
#                             records, so start recording first and feed at real-time
#                             speed (`pv -qL 96000 < speech.raw > "$TW_TEST_MIC_FIFO"`)
#   TW_DESKTOP_RUNTIME        the runtime folder (logs of every service are there)
# A test that types, pastes, moves the focus, shows windows or grabs keys says INPUT: CTest
# gives it a desktop of its own for its whole run (a resource of type "desktops", one slot
# each), so such tests run side by side, one per desktop. Other desktop tests share
# desktop 0 with whatever runs there; one that needs a source of its own (its own rate or
# channels, or feeding concurrently with others) loads a pipe source with `pactl
# load-module module-pipe-source` under a unique name and unloads it afterwards.
# CTest starts the tests of the highest COST first (a fresh build folder has no times of
# earlier runs): the longest desktop tests say roughly how many seconds they take under the
# sanitizers, so they do not start last and run on alone.
# PARTS registers the program once more per <part>, as <name>_<part> running only the
# tests its filter selects; <name> itself then runs the rest, so a long program is spread
# over the desktops without losing a test.
# The states are in <build>/test-desktops/: one ctest run per build folder at a time (a
# new run stops desktops left behind by an interrupted one). Shell tests and benchmarks use
# `scripts/test-desktop run CMD...`, which starts and stops a desktop around one command.

set(TW_DESKTOP_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/test-desktop)
set(TW_DESKTOP_POOL ${PROJECT_BINARY_DIR}/test-desktops)

# Each desktop's test runs the real program (WebKit's processes, the speech server) beside
# the tests that need no desktop: two processors a desktop, at most four.
execute_process(COMMAND nproc OUTPUT_VARIABLE tw_processors OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE tw_nproc_failed)
if(tw_nproc_failed OR NOT tw_processors MATCHES "^[0-9]+$")
  set(tw_processors 2)
endif()
math(EXPR tw_desktops "${tw_processors} / 2")
if(tw_desktops LESS 1)
  set(tw_desktops 1)
elseif(tw_desktops GREATER 4)
  set(tw_desktops 4)
endif()
set(TW_TEST_DESKTOPS ${tw_desktops} CACHE STRING "Test desktops a test run starts side by side")
if(NOT TW_TEST_DESKTOPS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TW_TEST_DESKTOPS must be a positive number, not '${TW_TEST_DESKTOPS}'")
endif()

# The resource spec CTest hands the desktops out by ("desktops", ids 0..N-1, one slot each).
set(tw_ids "")
math(EXPR tw_last "${TW_TEST_DESKTOPS} - 1")
foreach(i RANGE ${tw_last})
  list(APPEND tw_ids "{\"id\": \"${i}\", \"slots\": 1}")
endforeach()
list(JOIN tw_ids ", " tw_ids)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/test-desktops.json CONTENT
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"desktops\": [${tw_ids}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${PROJECT_BINARY_DIR}/test-desktops.json)

# The setup and cleanup tests, registered once, by the first desktop test.
function(tw_desktop_fixture)
  get_property(done GLOBAL PROPERTY TW_DESKTOP_FIXTURE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY TW_DESKTOP_FIXTURE ON)
  add_test(NAME desktop_start COMMAND bash ${TW_DESKTOP_SCRIPT} start-pool ${TW_DESKTOP_POOL} ${TW_TEST_DESKTOPS})
  add_test(NAME desktop_stop COMMAND bash ${TW_DESKTOP_SCRIPT} stop-pool ${TW_DESKTOP_POOL})
  set_tests_properties(desktop_start PROPERTIES FIXTURES_SETUP tw_desktop TIMEOUT 60)
  set_tests_properties(desktop_stop PROPERTIES FIXTURES_CLEANUP tw_desktop TIMEOUT 60)
endfunction()

# The fixture, and for an INPUT test a desktop of its own.
function(tw_on_desktop name input)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED tw_desktop)
  if(input)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "desktops:1")
  endif()
endfunction()

# tw_desktop_run(<name> COMMAND ... [TIMEOUT s] [INPUT] [ENVIRONMENT ...]): a test of any
# command on a test desktop.
function(tw_desktop_run name)
  cmake_parse_arguments(R "INPUT" "TIMEOUT" "COMMAND;ENVIRONMENT" ${ARGN})
  tw_desktop_fixture()
  tw_add_test(${name} TIMEOUT ${R_TIMEOUT} LABELS desktop
    COMMAND bash ${TW_DESKTOP_SCRIPT} exec ${TW_DESKTOP_POOL} ${R_COMMAND})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${R_ENVIRONMENT})
  tw_on_desktop(${name} "${R_INPUT}")
endfunction()

function(tw_desktop_test name)
  cmake_parse_arguments(T "INPUT" "TIMEOUT" "SOURCES;DEPS;LABELS;PARTS" ${ARGN})
  tw_desktop_fixture()
  tw_test(${name} SOURCES ${T_SOURCES} DEPS ${T_DEPS} TIMEOUT ${T_TIMEOUT}
    LABELS desktop ${T_LABELS}
    LAUNCHER bash ${TW_DESKTOP_SCRIPT} exec ${TW_DESKTOP_POOL})
  tw_on_desktop(${name} "${T_INPUT}")
  set(input "")
  if(T_INPUT)
    set(input INPUT)
  endif()
  set(rest "")
  while(T_PARTS)
    list(POP_FRONT T_PARTS part filter)
    if(NOT filter)
      message(FATAL_ERROR "tw_desktop_test(${name}): part ${part} has no filter")
    endif()
    tw_desktop_run(${name}_${part} COMMAND $<TARGET_FILE:${name}_test> --gtest_filter=${filter}
      TIMEOUT ${T_TIMEOUT} ${input})
    list(APPEND rest ${filter})
  endwhile()
  if(rest)
    # GoogleTest reads its filter from the environment too.
    list(JOIN rest ":" rest)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT GTEST_FILTER=-${rest})
  endif()
endfunction()
