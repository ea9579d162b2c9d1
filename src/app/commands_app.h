#pragma once
// The application's command bodies: each looks up the states it needs in
// app.states() when it runs (inside the task for the asynchronous ones) and calls the
// body of its module. A state not registered yet fails the call with
// "the application is not ready yet".

#include "app/commands.h"
#include "platform/app_handle.h"

namespace tw::run {

class AppCommands final : public CommandBodies {
 public:
  explicit AppCommands(AppHandle& app) : app_(app) {}

  CommandResult get_config(NoArgs) override;
  CommandResult set_config(ConfigArgs args) override;
  CommandResult list_models(NoArgs) override;
  CommandResult select_model(ModelIdArgs args) override;
  CommandResult delete_model(ModelIdArgs args) override;
  CommandResult recommend_model(LanguageArgs args) override;
  CommandResult list_history(HistoryListArgs args) override;
  CommandResult delete_history(HistoryDeleteArgs args) override;
  CommandResult get_stt_ready(NoArgs) override;
  CommandResult get_app_version(NoArgs) override;
  CommandResult get_hardware_tier(NoArgs) override;
  CommandResult supported_languages(NoArgs) override;
  CommandResult validate_hotkey(BindingArgs args) override;
  CommandResult get_hotkey_status(NoArgs) override;
  CommandResult suspend_hotkeys(NoArgs) override;
  CommandResult resume_hotkeys(NoArgs) override;
  CommandResult open_permission_pane(PermissionArgs args) override;
  CommandResult frontend_painted(NoArgs) override;

  CommandResult start_listening(NoArgs) override;
  CommandResult stop_listening(NoArgs) override;
  CommandResult cancel_listening(NoArgs) override;
  CommandResult check_for_update(NoArgs) override;
  CommandResult install_update(NoArgs) override;
  CommandResult get_permissions(NoArgs) override;
  CommandResult request_permission(PermissionArgs args) override;
  CommandResult request_mic_permission(NoArgs) override;
  CommandResult reinject_history(ReinjectArgs args) override;
  CommandResult download_model(ModelIdArgs args) override;
  CommandResult get_ollama_status(NoArgs) override;
  CommandResult pull_ollama_model(OllamaModelArgs args) override;

 private:
  AppHandle& app_;
};

// The failure of a body whose state is not registered.
Failure not_ready();

}  // namespace tw::run
