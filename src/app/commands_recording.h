#pragma once
// Bodies that run nothing: each call is recorded with the body's name and the arguments
// as read, and answered with null. For the table's tests and the readers' fuzz target.

#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/commands.h"

namespace tw::run {

class RecordingBodies final : public CommandBodies {
 public:
  using Args = std::variant<NoArgs, ConfigArgs, ModelIdArgs, LanguageArgs, HistoryListArgs, HistoryDeleteArgs,
                            BindingArgs, PermissionArgs, ReinjectArgs, OllamaModelArgs>;
  struct Call {
    std::string_view body;
    Args args;
  };
  std::vector<Call> calls;

  CommandResult get_config(NoArgs a) override { return record("get_config", a); }
  CommandResult set_config(ConfigArgs a) override { return record("set_config", std::move(a)); }
  CommandResult list_models(NoArgs a) override { return record("list_models", a); }
  CommandResult select_model(ModelIdArgs a) override { return record("select_model", std::move(a)); }
  CommandResult delete_model(ModelIdArgs a) override { return record("delete_model", std::move(a)); }
  CommandResult recommend_model(LanguageArgs a) override { return record("recommend_model", std::move(a)); }
  CommandResult list_history(HistoryListArgs a) override { return record("list_history", std::move(a)); }
  CommandResult delete_history(HistoryDeleteArgs a) override { return record("delete_history", a); }
  CommandResult get_stt_ready(NoArgs a) override { return record("get_stt_ready", a); }
  CommandResult get_app_version(NoArgs a) override { return record("get_app_version", a); }
  CommandResult get_hardware_tier(NoArgs a) override { return record("get_hardware_tier", a); }
  CommandResult supported_languages(NoArgs a) override { return record("supported_languages", a); }
  CommandResult validate_hotkey(BindingArgs a) override { return record("validate_hotkey", std::move(a)); }
  CommandResult get_hotkey_status(NoArgs a) override { return record("get_hotkey_status", a); }
  CommandResult suspend_hotkeys(NoArgs a) override { return record("suspend_hotkeys", a); }
  CommandResult resume_hotkeys(NoArgs a) override { return record("resume_hotkeys", a); }
  CommandResult open_permission_pane(PermissionArgs a) override { return record("open_permission_pane", std::move(a)); }
  CommandResult frontend_painted(NoArgs a) override { return record("frontend_painted", a); }
  CommandResult start_listening(NoArgs a) override { return record("start_listening", a); }
  CommandResult stop_listening(NoArgs a) override { return record("stop_listening", a); }
  CommandResult cancel_listening(NoArgs a) override { return record("cancel_listening", a); }
  CommandResult check_for_update(NoArgs a) override { return record("check_for_update", a); }
  CommandResult install_update(NoArgs a) override { return record("install_update", a); }
  CommandResult get_permissions(NoArgs a) override { return record("get_permissions", a); }
  CommandResult request_permission(PermissionArgs a) override { return record("request_permission", std::move(a)); }
  CommandResult request_mic_permission(NoArgs a) override { return record("request_mic_permission", a); }
  CommandResult reinject_history(ReinjectArgs a) override { return record("reinject_history", a); }
  CommandResult download_model(ModelIdArgs a) override { return record("download_model", std::move(a)); }
  CommandResult get_ollama_status(NoArgs a) override { return record("get_ollama_status", a); }
  CommandResult pull_ollama_model(OllamaModelArgs a) override { return record("pull_ollama_model", std::move(a)); }

 private:
  CommandResult record(std::string_view body, Args args) {
    calls.push_back({body, std::move(args)});
    return nullptr;
  }
};

}  // namespace tw::run
