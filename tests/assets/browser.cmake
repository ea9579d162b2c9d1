# The pages in Debian's chromium: a fresh build of the front end, served on 127.0.0.1, with
# a stand-in core; the installed node_modules of frontend/.
add_test(NAME frontend_browser
  COMMAND ${TW_NPX} --no-install vitest run --config browser/vitest.config.mjs
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/frontend)
set_tests_properties(frontend_browser PROPERTIES TIMEOUT 300)
