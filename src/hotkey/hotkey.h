#pragma once
// The parts of the hotkey module that stand on their own: binding validation, the
// registration status the hub shows, and the push-to-talk/toggle machine's table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/hotkeys.h"

namespace tw::hotkey {

struct BindingStatus {
  std::string binding;  // the binding text from the settings
  bool registered = false;
  std::optional<std::string> error;

  bool operator==(const BindingStatus&) const = default;
};

struct HotkeyStatus {
  BindingStatus push_to_talk;
  BindingStatus toggle;

  bool operator==(const HotkeyStatus&) const = default;
};

// {"pushToTalk": {"binding", "registered", "error"}, "toggle": {...}}, in that order.
nlohmann::ordered_json to_json(const HotkeyStatus& status);

// The parsed shortcut, or "cannot parse hotkey "{b}": {why}" / "hotkey "{b}" needs at
// least one modifier (Ctrl/Alt/Shift/Cmd)". Registers nothing. Any thread.
Result<platform::Shortcut> validate_binding(std::string_view binding);

enum class HotkeyMachine : std::uint8_t { Idle = 0, Held = 1, Toggled = 2 };
enum class MachineEvent { PttPressed, PttReleased, TogglePressed };
enum class Action { None, Start, Stop };

struct Transition {
  HotkeyMachine next;
  Action action;
  bool operator==(const Transition&) const = default;
};

// The machine's table: what `event` does in `state`.
Transition transition(HotkeyMachine state, MachineEvent event);

}  // namespace tw::hotkey
