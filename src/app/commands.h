#pragma once
// The command table the pages reach the core through: 30 names, each synchronous (run on
// the main thread inside the page-call handler) or asynchronous (run as a runtime task), each
// with a reader of its JSON arguments and a body.
//
// The readers give typed argument structs and reject a missing or mistyped argument with
// the texts of args.h before any body runs; the bodies sit behind CommandBodies, so the
// table is used with the application's bodies (commands_app.h) or with stand-ins. This
// header and its table need neither the desktop nor the engine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/config.h"

namespace tw::run {

using CommandResult = Result<nlohmann::ordered_json>;

// Each argument struct reads itself from the call's argument object; `command` names the
// command in the rejection text.
struct NoArgs {  // the argument object is not looked at
  static Result<NoArgs> read(const nlohmann::json& args, std::string_view command);
};
struct ConfigArgs {  // set_config
  config::Config config;
  static Result<ConfigArgs> read(const nlohmann::json& args, std::string_view command);
};
struct ModelIdArgs {  // select_model, delete_model, download_model
  std::string id;
  static Result<ModelIdArgs> read(const nlohmann::json& args, std::string_view command);
};
struct LanguageArgs {  // recommend_model
  std::string language;
  static Result<LanguageArgs> read(const nlohmann::json& args, std::string_view command);
};
struct HistoryListArgs {  // list_history
  std::optional<std::string> query;
  std::uint32_t limit = 50;
  static Result<HistoryListArgs> read(const nlohmann::json& args, std::string_view command);
};
struct HistoryDeleteArgs {  // delete_history; no id deletes every row
  std::optional<std::int64_t> id;
  static Result<HistoryDeleteArgs> read(const nlohmann::json& args, std::string_view command);
};
struct BindingArgs {  // validate_hotkey
  std::string binding;
  static Result<BindingArgs> read(const nlohmann::json& args, std::string_view command);
};
struct PermissionArgs {  // open_permission_pane, request_permission
  std::string which;
  static Result<PermissionArgs> read(const nlohmann::json& args, std::string_view command);
};
struct ReinjectArgs {  // reinject_history
  std::int64_t id = 0;
  std::optional<bool> use_raw;
  static Result<ReinjectArgs> read(const nlohmann::json& args, std::string_view command);
};
struct OllamaModelArgs {  // pull_ollama_model
  std::string model;
  static Result<OllamaModelArgs> read(const nlohmann::json& args, std::string_view command);
};

// One body per command. Each gets its arguments already read and returns the JSON answer
// (null for none) or the failure text that the page receives unchanged. A body runs on
// the thread its command's kind says.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;

  // Synchronous.
  virtual CommandResult get_config(NoArgs) = 0;
  virtual CommandResult set_config(ConfigArgs) = 0;
  virtual CommandResult list_models(NoArgs) = 0;
  virtual CommandResult select_model(ModelIdArgs) = 0;
  virtual CommandResult delete_model(ModelIdArgs) = 0;
  virtual CommandResult recommend_model(LanguageArgs) = 0;
  virtual CommandResult list_history(HistoryListArgs) = 0;
  virtual CommandResult delete_history(HistoryDeleteArgs) = 0;
  virtual CommandResult get_stt_ready(NoArgs) = 0;
  virtual CommandResult get_app_version(NoArgs) = 0;
  virtual CommandResult get_hardware_tier(NoArgs) = 0;
  virtual CommandResult supported_languages(NoArgs) = 0;
  virtual CommandResult validate_hotkey(BindingArgs) = 0;
  virtual CommandResult get_hotkey_status(NoArgs) = 0;
  virtual CommandResult suspend_hotkeys(NoArgs) = 0;
  virtual CommandResult resume_hotkeys(NoArgs) = 0;
  virtual CommandResult open_permission_pane(PermissionArgs) = 0;
  virtual CommandResult frontend_painted(NoArgs) = 0;

  // Asynchronous.
  virtual CommandResult start_listening(NoArgs) = 0;
  virtual CommandResult stop_listening(NoArgs) = 0;
  virtual CommandResult cancel_listening(NoArgs) = 0;
  virtual CommandResult check_for_update(NoArgs) = 0;
  virtual CommandResult install_update(NoArgs) = 0;
  virtual CommandResult get_permissions(NoArgs) = 0;
  virtual CommandResult request_permission(PermissionArgs) = 0;
  virtual CommandResult request_mic_permission(NoArgs) = 0;
  virtual CommandResult reinject_history(ReinjectArgs) = 0;
  virtual CommandResult download_model(ModelIdArgs) = 0;
  virtual CommandResult get_ollama_status(NoArgs) = 0;
  virtual CommandResult pull_ollama_model(OllamaModelArgs) = 0;
};

enum class CommandKind { Sync, Async };

struct Command {
  std::string_view name;
  CommandKind kind;
  CommandResult (*call)(CommandBodies& bodies, const nlohmann::json& args, std::string_view name);

  // Reads the arguments; when they are good, runs the body on `bodies`.
  CommandResult run(CommandBodies& bodies, const nlohmann::json& args) const { return call(bodies, args, name); }
};

// The 30 commands, in table order.
std::span<const Command> commands();

// The command of exactly that name (case-sensitive, whole name), or none.
const Command* find_command(std::string_view name);

}  // namespace tw::run
