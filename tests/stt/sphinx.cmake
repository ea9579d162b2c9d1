# A speech server that recognises real words (pocketsphinx held to a grammar of test
# phrases), for tests that need a transcript of spoken audio without a speech model.
# Debian's .pc file names an include folder that the packages do not ship, which an
# imported target refuses; only the folders that exist are used.
pkg_check_modules(TW_STT_SPHINX REQUIRED pocketsphinx)
set(tw_sphinx_includes "")
foreach(dir IN LISTS TW_STT_SPHINX_INCLUDE_DIRS)
  if(EXISTS "${dir}")
    list(APPEND tw_sphinx_includes "${dir}")
  endif()
endforeach()

add_executable(tw_sphinx_server ${CMAKE_CURRENT_LIST_DIR}/sphinx_server.cpp)
target_include_directories(tw_sphinx_server SYSTEM PRIVATE ${tw_sphinx_includes})
target_link_libraries(tw_sphinx_server PRIVATE ${TW_STT_SPHINX_LINK_LIBRARIES} PkgConfig::TW_STT_HTTPLIB
                      nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(tw_sphinx_server PRIVATE
  TW_SPHINX_GRAMMAR="${PROJECT_SOURCE_DIR}/tests/data/stt/test_phrases.gram")

tw_test(stt_sphinx SOURCES ${CMAKE_CURRENT_LIST_DIR}/sphinx_test.cpp
        DEPS tw_stt tw_stt_test_support tw_vad_test_speech PkgConfig::TW_STT_HTTPLIB TIMEOUT 300)
target_compile_definitions(stt_sphinx_test PRIVATE TW_SPHINX_SERVER="$<TARGET_FILE:tw_sphinx_server>")
add_dependencies(stt_sphinx_test tw_sphinx_server)
