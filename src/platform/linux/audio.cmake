# Audio input over PortAudio (Debian's build: ALSA, reaching PulseAudio and PipeWire).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
tw_module(audio_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_portaudio.cpp
  DEPS tw_common PkgConfig::PORTAUDIO)
