# The guard and launch at login, tested with real processes of a small helper program.
add_executable(instance_helper instance_helper.cpp)
target_link_libraries(instance_helper PRIVATE tw_single_instance tw_autostart nlohmann_json::nlohmann_json)
tw_test(instance SOURCES instance_test.cpp instance_autostart_test.cpp
  DEPS tw_single_instance tw_autostart tw_process nlohmann_json::nlohmann_json)
target_compile_definitions(instance_test PRIVATE TW_INSTANCE_HELPER="$<TARGET_FILE:instance_helper>")
add_dependencies(instance_test instance_helper)
