#pragma once
// Brings the launch-at-login entry in line with the setting.

#include "platform/autostart.h"

namespace tw::run {

// Enables or disables launch at login. A failure is only reported on standard error
// ("autostart <true|false> failed: <text>"): nothing is retried and the setting keeps its
// value. Any thread.
void sync_autostart(Autostart& service, bool enabled);

}  // namespace tw::run
