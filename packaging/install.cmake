# The installed layout: everything the program needs lies in <prefix>/lib/tavlo-whisper,
# found from the executable's own folder (the speech server, the shipped models, ONNX
# Runtime through $ORIGIN); <prefix>/bin/tavlo-whisper is a link to it.
set(TW_INSTALL_LIBDIR lib/tavlo-whisper)
set(TW_SERVER_BIN ${PROJECT_SOURCE_DIR}/binaries/whisper-server-${CMAKE_SYSTEM_PROCESSOR}-unknown-linux-gnu)

install(TARGETS tavlo_whisper RUNTIME DESTINATION ${TW_INSTALL_LIBDIR})
install(PROGRAMS ${TW_SERVER_BIN} DESTINATION ${TW_INSTALL_LIBDIR} RENAME whisper-server)
install(FILES $<TARGET_FILE:tw_onnxruntime> DESTINATION ${TW_INSTALL_LIBDIR})
# The shipped default model, when the bootstrap could fetch it (its temporary files are
# hidden ones).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/binaries/models DESTINATION ${TW_INSTALL_LIBDIR} OPTIONAL
  PATTERN ".*" EXCLUDE)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tavlo-whisper\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK ../${TW_INSTALL_LIBDIR}/tavlo-whisper \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link}\")")

# The desktop entry names the installed program by its full path, as the autostart entry
# does, so it starts also where <prefix>/bin is not on PATH. Written at install time: the
# prefix may be given only then (cmake --install --prefix).
install(CODE "set(TW_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/tavlo-whisper.desktop.in\")
  set(TW_DESKTOP_PROGRAM \"${TW_INSTALL_LIBDIR}/tavlo-whisper\")
  set(TW_DESKTOP_MADE \"${CMAKE_CURRENT_BINARY_DIR}/desktop-entry/tavlo-whisper.desktop\")" COMPONENT desktop-entry)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake COMPONENT desktop-entry)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/icons/hicolor DESTINATION share/icons OPTIONAL)
