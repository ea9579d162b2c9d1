# Launch at login (XDG autostart) and the single-instance guard (flock + Unix socket).
tw_module(autostart SOURCES linux/autostart_xdg.cpp DEPS tw_common tw_paths)
tw_module(single_instance SOURCES linux/single_instance_unix.cpp
  DEPS tw_common tw_paths nlohmann_json::nlohmann_json Threads::Threads)
