#pragma once
// The IPC command dispatcher: matches a page's command name exactly against the table
// (commands.h), runs synchronous commands on the calling (main) thread and asynchronous
// ones as tasks on the runtime, and answers the page with the value or the failure text.

#include "app/commands.h"
#include "platform/app_handle.h"
#include "platform/desktop.h"

namespace tw::run {

// Main thread, as the desktop's page-call handler (Desktop::Handlers::on_ipc). A name
// outside the table is declined with "unknown command \"{}\""; a window outside the
// application's grant with "command \"{}\" is not allowed in window \"{}\"". An
// asynchronous command reads its arguments and looks up its states inside its task.
// `reply` is called exactly once, on the main thread for synchronous commands and on the
// task's worker otherwise.
void invoke_handler(AppHandle& app, platform::IpcCall call, platform::IpcReply reply);

}  // namespace tw::run
