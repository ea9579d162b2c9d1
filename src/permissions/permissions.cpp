#include "permissions/permissions.h"

#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/desktop_services.h"
#include "platform/process.h"
#include "rt/runtime.h"

namespace tw::permissions {

namespace {

struct Program {
  const char* name;
  std::vector<std::string> args;
};

// The settings programs that show each permission's nearest panel, first installed wins.
const std::vector<Program>* panel_programs(std::string_view which) {
  static const std::vector<Program> mic{{"gnome-control-center", {"sound"}}, {"pavucontrol", {}}};
  static const std::vector<Program> accessibility{{"gnome-control-center", {"universal-access"}}};
  static const std::vector<Program> input{{"gnome-control-center", {"keyboard"}}};
  if (which == "mic") return &mic;
  if (which == "accessibility") return &accessibility;
  if (which == "inputMonitoring") return &input;
  return nullptr;
}

std::string describe(const Program& p) {
  std::string s = p.name;
  for (const auto& a : p.args) s += " " + a;
  return s;
}

// Starts the first program that can be started; it is reaped in the background so that
// no zombie is left behind. The failure text names what was tried.
Result<void> start_first(const std::vector<Program>& programs) {
  std::string tried;
  for (const auto& p : programs) {
    auto child = proc::spawn({.program = p.name, .args = p.args, .out = proc::Stdio::Inherit});
    if (child) {
      (void)rt::spawn_blocking([c = std::make_shared<proc::Child>(std::move(*child))] { (void)c->wait(); });
      return {};
    }
    tried += (tried.empty() ? "" : ", ") + describe(p);
  }
  return fail("no settings program found (tried " + tried + ")");
}

}  // namespace

nlohmann::ordered_json to_json(const PermissionStatus& status) {
  nlohmann::ordered_json j;
  j["mic"] = status.mic;
  j["accessibility"] = status.accessibility;
  j["inputMonitoring"] = status.input_monitoring;
  return j;
}

PermissionStatus current(AppHandle& app) {
  auto reads = app.states().desktop->read_permissions();
  return {reads.mic, reads.accessibility, reads.input_monitoring};
}

Result<void> open_pane(std::string_view which) {
  const auto* programs = panel_programs(which);
  if (!programs) return fail("unknown permission pane \"" + std::string(which) + "\"");
  if (auto started = start_first(*programs); !started) {
    return fail("cannot open settings pane: " + started.error());
  }
  return {};
}

void request_mic() {}

void request_accessibility() {}

Result<void> request_input_monitoring() {
  if (auto started = start_first(*panel_programs("inputMonitoring")); !started) {
    return fail("input monitoring prompt failed: " + started.error());
  }
  return {};
}

}  // namespace tw::permissions
