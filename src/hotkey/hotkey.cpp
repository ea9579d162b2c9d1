#include "hotkey/hotkey.h"

#include "common/format.h"

namespace tw::hotkey {
namespace {

nlohmann::ordered_json binding_json(const BindingStatus& b) {
  nlohmann::ordered_json j;
  j["binding"] = b.binding;
  j["registered"] = b.registered;
  j["error"] = b.error ? nlohmann::ordered_json(*b.error) : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace

nlohmann::ordered_json to_json(const HotkeyStatus& status) {
  nlohmann::ordered_json j;
  j["pushToTalk"] = binding_json(status.push_to_talk);
  j["toggle"] = binding_json(status.toggle);
  return j;
}

Result<platform::Shortcut> validate_binding(std::string_view binding) {
  auto parsed = platform::parse_shortcut(binding);
  if (!parsed) return fail(format("cannot parse hotkey \"{}\": {}", binding, parsed.error()));
  if (parsed->modifiers == 0)
    return fail(format("hotkey \"{}\" needs at least one modifier (Ctrl/Alt/Shift/Cmd)", binding));
  return parsed;
}

Transition transition(HotkeyMachine state, MachineEvent event) {
  using M = HotkeyMachine;
  using E = MachineEvent;
  switch (state) {
    case M::Idle:
      if (event == E::PttPressed) return {M::Held, Action::Start};
      if (event == E::TogglePressed) return {M::Toggled, Action::Start};
      return {M::Idle, Action::None};
    case M::Held:
      if (event == E::PttReleased) return {M::Idle, Action::Stop};
      return {M::Held, Action::None};
    case M::Toggled:
      if (event == E::TogglePressed) return {M::Idle, Action::Stop};
      return {M::Toggled, Action::None};
  }
  return {state, Action::None};
}

}  // namespace tw::hotkey
