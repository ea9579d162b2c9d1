#include "app/permission_commands.h"

#include <string>

#include "app/args.h"
#include "common/format.h"
#include "permissions/permissions.h"

namespace tw::app {

namespace {

Result<std::string> which_arg(const nlohmann::json& args, std::string_view command) {
  return string_arg(args, command, "which");
}

}  // namespace

Result<nlohmann::ordered_json> get_permissions(AppHandle& app) {
  return permissions::to_json(permissions::current(app));
}

Result<nlohmann::ordered_json> request_permission(AppHandle& app, const nlohmann::json& args) {
  auto which = which_arg(args, "request_permission");
  if (!which) return fail(which.error());
  if (*which == "mic") {
    permissions::request_mic();
  } else if (*which == "accessibility") {
    permissions::request_accessibility();
  } else if (*which == "inputMonitoring") {
    if (auto r = permissions::request_input_monitoring(); !r) return fail(r.error());
  } else {
    return fail("unknown permission \"" + *which + "\"");
  }
  return get_permissions(app);
}

Result<nlohmann::ordered_json> request_mic_permission(AppHandle& app) {
  permissions::request_mic();
  return get_permissions(app);
}

Result<nlohmann::ordered_json> open_permission_pane(const nlohmann::json& args) {
  auto which = which_arg(args, "open_permission_pane");
  if (!which) return fail(which.error());
  if (auto r = permissions::open_pane(*which); !r) return fail(r.error());
  return nullptr;
}

}  // namespace tw::app
