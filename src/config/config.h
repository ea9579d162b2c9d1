#pragma once
// The settings record: every user setting with its default, read from and written to JSON
// (camelCase keys), and its file "tavlo-whisper/config.json" under the per-user
// configuration folder.
//
// Threads: a Config is a plain value; the functions here touch no shared state, apart from
// the file operations, which touch the settings file. The application's one record lives
// in ConfigState: lock `mu`, copy or change what is needed, unlock (callers that save keep
// the lock for the whole save, so saves never overlap).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "config/error.h"

namespace tw::config {

// Each enumeration travels as its JSON word, in this order: "pushToTalk", "toggle".
enum class HotkeyMode { PushToTalk, Toggle };
// "auto", "cpu", "cuda", "metal", "coreml", "vulkan".
enum class SttBackend { Auto, Cpu, Cuda, Metal, Coreml, Vulkan };
// "none", "light", "medium", "high".
enum class CleanupIntensity { None, Light, Medium, High };
// "paste", "type", "auto".
enum class InjectionMethod { Paste, Type, Auto };
// "system", "light", "dark".
enum class Theme { System, Light, Dark };

struct Hotkeys {
  std::string push_to_talk = "Ctrl+Alt+D";
  std::string toggle = "Ctrl+Alt+Space";
  HotkeyMode mode = HotkeyMode::PushToTalk;

  static Hotkeys defaults() { return {}; }
  bool operator==(const Hotkeys&) const = default;
};

struct Audio {
  std::optional<std::string> input_device_id;  // nothing: the system's default input
  uint32_t sample_rate = 16000;

  bool operator==(const Audio&) const = default;
};

struct Stt {
  std::string active_model = "base.en-q5";
  std::string language = "auto";
  SttBackend backend = SttBackend::Auto;
  std::vector<std::string> vocab_hints;

  static Stt defaults() { return {}; }
  bool operator==(const Stt&) const = default;
};

struct Cleanup {
  CleanupIntensity intensity = CleanupIntensity::Medium;
  std::string ollama_url = "http://localhost:11434";
  std::string ollama_model = "llama3.2:3b";
  uint64_t timeout_ms = 8000;
  bool rule_fallback = true;

  static Cleanup defaults() { return {}; }
  bool operator==(const Cleanup&) const = default;
};

struct Injection {
  InjectionMethod method = InjectionMethod::Paste;
  bool restore_clipboard = true;
  uint64_t restore_delay_ms = 300;
  bool mac_use_accessibility_insert = true;
  bool focus_guard = true;

  bool operator==(const Injection&) const = default;
};

struct Ui {
  bool pill_visible = true;
  std::string pill_position = "bottom-center";
  Theme theme = Theme::System;

  bool operator==(const Ui&) const = default;
};

struct Privacy {
  bool cloud_enabled = false;
  std::optional<std::string> cloud_stt_provider;
  bool telemetry = false;

  bool operator==(const Privacy&) const = default;
};

struct History {
  bool enabled = true;
  // Not range-checked by reading; the loader and set_config keep it within 1 to 365.
  uint32_t retention_days = 30;

  bool operator==(const History&) const = default;
};

struct AppSettings {
  bool launch_at_login = false;
  bool onboarding_complete = false;

  bool operator==(const AppSettings&) const = default;
};

struct Config {
  uint32_t version = 1;
  Hotkeys hotkeys;
  Audio audio;
  Stt stt;
  Cleanup cleanup;
  Injection injection;
  Ui ui;
  Privacy privacy;
  History history;
  AppSettings app;

  static Config defaults() { return {}; }
  // A deep copy (a Config owns all its strings).
  Config clone() const { return *this; }
  // Takes every member of `incoming` except stt.activeModel, which keeps its value: the
  // front end changes the active model only through select_model.
  void apply_ui_update(const Config& incoming);

  bool operator==(const Config&) const = default;

  // "<config dir>/tavlo-whisper/config.json"; nothing is created or examined. NoConfigDir
  // when the platform has no configuration folder.
  static ConfigResult<std::filesystem::path> default_path();
  // The record in the file: Io when it cannot be read (missing, a folder, not UTF-8, ...),
  // Parse when its text is not a valid record.
  static ConfigResult<Config> load_from(const std::filesystem::path& path);
  // Never fails and never writes a settings file. A missing file gives the defaults
  // silently; an unreadable one is reported on standard error, moved aside to
  // "<name>.json.corrupt" (replacing an older one) and the defaults are used. A loaded
  // history.retentionDays is clamped to 1..365 in memory only.
  static Config load_or_default_from(const std::filesystem::path& path);
  // load_or_default_from(default_path()), or the defaults with a diagnostic when there is
  // no configuration folder. Called once at start-up.
  static Config load_or_default();
  // Writes the pretty form atomically: missing folders are created, the text goes to
  // "<name>.json.tmp", which is flushed to the device and renamed over `path`. The file at
  // `path` is always either the old or the complete new one; after a failure the old one
  // is untouched and the temporary file may remain. Io or Parse (a string member that is
  // not UTF-8; nothing is written then).
  ConfigResult<void> save_to(const std::filesystem::path& path) const;
};

// The application's one record behind a blocking mutex.
struct ConfigState {
  std::mutex mu;
  Config config;
};

// Reading. Strict JSON only (no byte-order mark, nothing but space, tab, line feed and
// carriage return around the record). Sections and the record may be objects (any key
// order, unknown keys skipped, a member given twice refused) or arrays (members in order,
// missing trailing ones defaulted); a missing member takes its default. Whole non-negative
// numbers in range for unsigned members, null only for optional strings, enumerations as
// their word or {"<word>": null}. On failure the text names the problem; from text it ends
// with " at line L column C" (both 1-based, the column counted in bytes).
Result<Config> from_json_text(std::string_view text);
Result<Config> from_json_value(const nlohmann::json& value);

// Writing, members in declaration order, every member present. Compact: no white space.
// Pretty: two-space indent, "key": value, one member or element per line, "[]" for an
// empty array, no final line break. Never fails: a string member that is not UTF-8 (which
// no reader produces) has its bad bytes written as U+FFFD.
std::string to_json_compact(const Config& config);
std::string to_json_pretty(const Config& config);
// The pretty form, failing instead with a text naming the member when a string member is
// not UTF-8, so that the settings file never holds text its reader refuses.
Result<std::string> to_json_pretty_checked(const Config& config);

}  // namespace tw::config
