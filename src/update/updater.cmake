# The updater: check, download, install and restart, on the verifier and the HTTP client.
if(NOT TARGET tw_http OR NOT TARGET tw_process)
  return()
endif()
tw_module(update
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater.cpp ${CMAKE_CURRENT_LIST_DIR}/download.cpp
          ${CMAKE_CURRENT_LIST_DIR}/install.cpp ${CMAKE_CURRENT_LIST_DIR}/exec_check.cpp
          ${CMAKE_CURRENT_LIST_DIR}/restart.cpp
  DEPS tw_update_verify tw_http tw_process tw_common)
