#include "app/dispatch.h"

#include <exception>
#include <utility>

#include "app/app_context.h"
#include "app/commands_app.h"
#include "common/format.h"
#include "rt/runtime.h"

namespace tw::run {

namespace {

// A body that throws (a JSON access of the wrong type) still answers the page once.
CommandResult run_command(const Command& command, CommandBodies& bodies, const nlohmann::json& args) {
  try {
    return command.run(bodies, args);
  } catch (const std::exception& e) {
    return fail(format("command \"{}\" failed: {}", command.name, e.what()));
  }
}

// The name and window checks; the command when the call may go on.
const Command* admitted(const platform::IpcCall& call, const platform::IpcReply& reply) {
  const Command* command = find_command(call.cmd);
  if (command == nullptr) {
    reply(fail(format("unknown command \"{}\"", call.cmd)));
    return nullptr;
  }
  if (!app::capability().allows(call.window, call.cmd)) {
    reply(fail(format("command \"{}\" is not allowed in window \"{}\"", call.cmd, call.window)));
    return nullptr;
  }
  return command;
}

}  // namespace

void invoke_handler(AppHandle& app, platform::IpcCall call, platform::IpcReply reply) {
  const Command* command = admitted(call, reply);
  if (command == nullptr) return;
  if (command->kind == CommandKind::Sync) {
    AppCommands bodies(app);
    reply(run_command(*command, bodies, call.args));
    return;
  }
  // The bodies look the states up when they run, inside the task. Async bodies block (HTTP,
  // downloads, waits), so they go to the blocking pool, which grows rather than queue them.
  (void)rt::spawn_blocking([&app, command, args = std::move(call.args), reply = std::move(reply)] {
    AppCommands bodies(app);
    reply(run_command(*command, bodies, args));
  });
}

}  // namespace tw::run
