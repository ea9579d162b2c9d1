# Writes <prefix>/share/applications/tavlo-whisper.desktop from TW_DESKTOP_TEMPLATE (by way
# of TW_DESKTOP_MADE in the build folder), with Exec naming <prefix>/TW_DESKTOP_PROGRAM.
# Run by the install rules.
set(program "${CMAKE_INSTALL_PREFIX}/${TW_DESKTOP_PROGRAM}")
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "the install prefix ${CMAKE_INSTALL_PREFIX} holds a line break")
endif()
# One Exec argument: double-quoted, with the characters the Desktop Entry rules reserve
# inside quotes backslash-escaped, then the value-level escapes (backslash, percent).
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" exec "\"${quoted}\"")
string(REPLACE "%" "%%" exec "${exec}")
file(READ "${TW_DESKTOP_TEMPLATE}" text)
string(REPLACE "@TW_EXEC@" "${exec}" text "${text}")
# Installed from a file of the build folder, so the install manifest lists it.
file(WRITE "${TW_DESKTOP_MADE}" "${text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${TW_DESKTOP_MADE}")
