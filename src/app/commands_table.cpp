#include <array>
#include <type_traits>
#include <utility>

#include "app/args.h"
#include "app/commands.h"

namespace tw::run {

namespace {

template <class Args>
Result<Args> one_string(const nlohmann::json& args, std::string_view command, std::string_view key) {
  auto value = app::string_arg(args, command, key);
  if (!value) return fail(value.error());
  return Args{std::move(*value)};
}

}  // namespace

Result<NoArgs> NoArgs::read(const nlohmann::json&, std::string_view) { return NoArgs{}; }

Result<ConfigArgs> ConfigArgs::read(const nlohmann::json& args, std::string_view command) {
  auto config = app::config_arg(args, command, "config");
  if (!config) return fail(config.error());
  return ConfigArgs{std::move(*config)};
}

Result<ModelIdArgs> ModelIdArgs::read(const nlohmann::json& args, std::string_view command) {
  return one_string<ModelIdArgs>(args, command, "id");
}

Result<LanguageArgs> LanguageArgs::read(const nlohmann::json& args, std::string_view command) {
  return one_string<LanguageArgs>(args, command, "language");
}

Result<HistoryListArgs> HistoryListArgs::read(const nlohmann::json& args, std::string_view command) {
  auto query = app::optional_string_arg(args, command, "query");
  if (!query) return fail(query.error());
  auto limit = app::optional_u32_arg(args, command, "limit");
  if (!limit) return fail(limit.error());
  return HistoryListArgs{std::move(*query), limit->value_or(50)};
}

Result<HistoryDeleteArgs> HistoryDeleteArgs::read(const nlohmann::json& args, std::string_view command) {
  auto id = app::optional_int64_arg(args, command, "id");
  if (!id) return fail(id.error());
  return HistoryDeleteArgs{*id};
}

Result<BindingArgs> BindingArgs::read(const nlohmann::json& args, std::string_view command) {
  return one_string<BindingArgs>(args, command, "binding");
}

Result<PermissionArgs> PermissionArgs::read(const nlohmann::json& args, std::string_view command) {
  return one_string<PermissionArgs>(args, command, "which");
}

Result<ReinjectArgs> ReinjectArgs::read(const nlohmann::json& args, std::string_view command) {
  auto id = app::int64_arg(args, command, "id");
  if (!id) return fail(id.error());
  auto use_raw = app::optional_bool_arg(args, command, "useRaw");
  if (!use_raw) return fail(use_raw.error());
  return ReinjectArgs{*id, *use_raw};
}

Result<OllamaModelArgs> OllamaModelArgs::read(const nlohmann::json& args, std::string_view command) {
  return one_string<OllamaModelArgs>(args, command, "model");
}

namespace {

template <class>
struct BodyOf;
template <class A>
struct BodyOf<CommandResult (CommandBodies::*)(A)> {
  using Args = A;
};

// Reads the arguments the body takes, then runs it; a rejection never reaches the body.
template <auto body>
CommandResult call(CommandBodies& bodies, const nlohmann::json& args, std::string_view name) {
  using Args = typename BodyOf<decltype(body)>::Args;
  auto read = Args::read(args, name);
  if (!read) return fail(read.error());
  return (bodies.*body)(std::move(*read));
}

template <auto body>
constexpr Command sync(std::string_view name) {
  return {name, CommandKind::Sync, &call<body>};
}
template <auto body>
constexpr Command async(std::string_view name) {
  return {name, CommandKind::Async, &call<body>};
}

using B = CommandBodies;

constexpr std::array kCommands{
    sync<&B::get_config>("get_config"),
    sync<&B::set_config>("set_config"),
    sync<&B::list_models>("list_models"),
    sync<&B::select_model>("select_model"),
    sync<&B::delete_model>("delete_model"),
    sync<&B::recommend_model>("recommend_model"),
    sync<&B::list_history>("list_history"),
    sync<&B::delete_history>("delete_history"),
    sync<&B::get_stt_ready>("get_stt_ready"),
    sync<&B::get_app_version>("get_app_version"),
    sync<&B::get_hardware_tier>("get_hardware_tier"),
    sync<&B::supported_languages>("supported_languages"),
    sync<&B::validate_hotkey>("validate_hotkey"),
    sync<&B::get_hotkey_status>("get_hotkey_status"),
    sync<&B::suspend_hotkeys>("suspend_hotkeys"),
    sync<&B::resume_hotkeys>("resume_hotkeys"),
    sync<&B::open_permission_pane>("open_permission_pane"),
    sync<&B::frontend_painted>("frontend_painted"),
    async<&B::start_listening>("start_listening"),
    async<&B::stop_listening>("stop_listening"),
    async<&B::cancel_listening>("cancel_listening"),
    async<&B::check_for_update>("check_for_update"),
    async<&B::install_update>("install_update"),
    async<&B::get_permissions>("get_permissions"),
    async<&B::request_permission>("request_permission"),
    async<&B::request_mic_permission>("request_mic_permission"),
    async<&B::reinject_history>("reinject_history"),
    async<&B::download_model>("download_model"),
    async<&B::get_ollama_status>("get_ollama_status"),
    async<&B::pull_ollama_model>("pull_ollama_model"),
};
static_assert(kCommands.size() == 30);

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace tw::run
