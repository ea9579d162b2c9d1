#pragma once
// What a second launch of the application does to the running one.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_handle.h"

namespace tw::run {

// Shows the hub of the running instance; the second launch's arguments and working folder
// have no effect. Posts to the main thread, so it may be called from the guard's listener
// thread; a launch that arrives before this instance's loop runs is kept until it does,
// and once the event loop is gone the request is dropped.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args,
                        const std::filesystem::path& cwd);

}  // namespace tw::run
