#pragma once
// The IPC command dispatcher: matches a page's command name exactly against the table,
// runs synchronous commands on the calling (main) thread and asynchronous ones as tasks
// on the runtime, and answers the page with the value or the failure text.

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/app_handle.h"
#include "platform/desktop.h"

namespace tw::run {

enum class CommandKind { Sync, Async };

// Reads its arguments from `args` (whatever JSON value the page sent) and runs the body.
using CommandBody = Result<nlohmann::ordered_json> (*)(AppHandle& app, const nlohmann::json& args);

struct Command {
  std::string_view name;
  CommandKind kind;
  CommandBody body;
};

// The commands served, in table order.
std::span<const Command> commands();

// The command of exactly that name (case-sensitive, whole name), or none.
const Command* find_command(std::string_view name);

// Main thread, inside the IPC callback. A name outside the table is declined with
// "unknown command \"{}\""; a window outside the application's grant with
// "command \"{}\" is not allowed in window \"{}\"". `reply` is called exactly once.
void invoke_handler(AppHandle& app, platform::IpcCall call, platform::IpcReply reply);

}  // namespace tw::run
