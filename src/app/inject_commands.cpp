#include "app/inject_commands.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/args.h"
#include "common/format.h"
#include "config/config.h"
#include "history/history.h"
#include "inject/inject.h"
#include "pipeline/injection_state.h"
#include "rt/runtime.h"

namespace tw::app {

namespace {

constexpr std::string_view kCommand = "reinject_history";

struct Args {
  int64_t id = 0;
  bool use_raw = false;
};

Result<Args> parse(const nlohmann::json& args) {
  auto id = int64_arg(args, kCommand, "id");
  if (!id) return fail(id.error());
  auto use_raw = optional_bool_arg(args, kCommand, "useRaw");
  if (!use_raw) return fail(use_raw.error());
  return Args{*id, use_raw->value_or(false)};
}

void set_injection_text(AppHandle& app, std::string text) {
  auto& state = *app.states().injection;
  std::lock_guard lk(state.mu);
  state.text = std::move(text);
}

config::Config settings(AppHandle& app) {
  auto& state = *app.states().config;
  std::lock_guard lk(state.mu);
  return state.config;
}

}  // namespace

Result<nlohmann::ordered_json> reinject_history(AppHandle& app, const nlohmann::json& args,
                                                ReinjectTiming timing) {
  auto parsed = parse(args);
  if (!parsed) return fail(parsed.error());
  auto row = app.states().history->get(parsed->id);
  if (!row) return fail(row.error());
  if (!*row) return fail(format("history item {} not found", parsed->id));
  std::string text = parsed->use_raw ? (*row)->raw_transcript : (*row)->cleaned_text;
  if (text.empty()) return fail("history item has no text to inject");
  set_injection_text(app, text);
  if (app.states().test_mode) return nullptr;
  rt::sleep(timing.wait);
  if (auto r = inject::inject(app, text, std::nullopt, settings(app)); !r) return fail(r.error());
  set_injection_text(app, "");
  return nullptr;
}

}  // namespace tw::app
