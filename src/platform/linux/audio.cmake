# Audio input over PortAudio (Debian's build: ALSA, reaching PulseAudio and PipeWire).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
# Only to quiet their own printing: PortAudio loads both anyway.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
tw_module(audio_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_portaudio.cpp
  DEPS tw_common PkgConfig::PORTAUDIO PkgConfig::ALSA PkgConfig::JACK)
