#include "app/dispatch.h"

#include <array>
#include <exception>
#include <utility>

#include "app/app_context.h"
#include "app/hub.h"
#include "common/format.h"
#include "rt/runtime.h"

namespace tw::run {

namespace {

Result<nlohmann::ordered_json> frontend_painted_body(AppHandle& app, const nlohmann::json& /*args*/) {
  return frontend_painted(app);
}

const std::array kCommands{
    Command{"frontend_painted", CommandKind::Sync, frontend_painted_body},
};

// A body that throws (a JSON access of the wrong type) still answers the page once.
Result<nlohmann::ordered_json> run_body(const Command& command, AppHandle& app, const nlohmann::json& args) {
  try {
    return command.body(app, args);
  } catch (const std::exception& e) {
    return fail(format("command \"{}\" failed: {}", command.name, e.what()));
  }
}

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

void invoke_handler(AppHandle& app, platform::IpcCall call, platform::IpcReply reply) {
  const Command* command = find_command(call.cmd);
  if (command == nullptr) {
    reply(fail(format("unknown command \"{}\"", call.cmd)));
    return;
  }
  if (!app::capability().allows(call.window, call.cmd)) {
    reply(fail(format("command \"{}\" is not allowed in window \"{}\"", call.cmd, call.window)));
    return;
  }
  if (command->kind == CommandKind::Sync) {
    reply(run_body(*command, app, call.args));
    return;
  }
  (void)rt::spawn([&app, command, args = std::move(call.args), reply = std::move(reply)] {
    reply(run_body(*command, app, args));
  });
}

}  // namespace tw::run
