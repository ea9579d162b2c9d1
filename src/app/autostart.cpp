#include "app/autostart.h"

#include "common/diag.h"
#include "common/format.h"

namespace tw::run {

void sync_autostart(Autostart& service, bool enabled) {
  auto r = enabled ? service.enable() : service.disable();
  if (!r) diag(tw::format("autostart {} failed: {}", enabled ? "true" : "false", r.error()));
}

}  // namespace tw::run
