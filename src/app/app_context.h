#pragma once
// The fixed description of the application that the desktop layer needs before it runs:
// package data, the two windows, what the pages may call, the updater's settings, the
// carried page paths and the icon. Built once at start-up and never changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/desktop.h"
#include "platform/desktop_services.h"

namespace tw::app {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string identifier;  // reverse-domain bundle identifier
};

// What the pages are granted. The application's own commands are open to every page of
// the listed windows; of the layer's own commands only the event subscription is.
struct Capability {
  std::vector<std::string> windows;             // "hub", "pill", "harness"
  std::vector<std::string> framework_commands;  // "event:listen", "event:unlisten"

  // Whether a page in `window` may call `command` (names compared exactly).
  bool allows(std::string_view window, std::string_view command) const;
};

// The 30 application commands, in the order of the command table.
std::span<const std::string_view> app_commands();

// The one grant of the application (the same in every context).
Capability capability();

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // one HTTPS address ending in "/latest.json"
  std::string pubkey;                  // minisign public key file, base64 (the maker's unless the build sets one)
};

struct AppContext {
  PackageInfo package;
  std::vector<platform::WindowSpec> windows;  // "hub", then "pill"
  Capability capability;
  UpdaterSettings updater;
  std::vector<std::string> asset_paths;  // every carried page path, e.g. "/index.html"
  std::optional<platform::Image> icon;   // the default window icon; none when not built in
};

struct ContextInputs {
  std::vector<std::string_view> asset_paths;
  std::span<const std::uint8_t> icon_png;  // empty: no icon
};

// The context for these inputs. An icon that cannot be decoded counts as none.
AppContext build_context(const ContextInputs& inputs);

// The stack of the thread the context is built on.
inline constexpr std::size_t kContextStackBytes = 8u * 1024 * 1024;

// Runs `body` on a new thread whose stack is kContextStackBytes and waits for it. Fails
// with "unable to create thread with 8MiB stack"; an exception escaping `body` is thrown
// again on the calling thread.
Result<void> run_on_large_stack(const std::function<void()>& body);

// Runs build_context on such a thread and waits for it. Fails with
// "unable to create thread with 8MiB stack", or with "building the application context
// failed: {}" when the build ends abnormally.
Result<AppContext> build_context_on_thread(const ContextInputs& inputs);

// Test mode: whether TW_TEST_SCRIPT is set (by the rule of common/env.h). Start-up reads it
// once, into AppStates::test_mode, before anything else runs.
bool test_mode_from_environment();

// icons/128x128.png as built into the program; empty when the build had no such file.
std::span<const std::uint8_t> bundled_icon_png();

}  // namespace tw::app
