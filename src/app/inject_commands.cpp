#include "app/inject_commands.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/env.h"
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
  if (!args.is_object()) return fail(format("invalid arguments for command {}: expected an object", kCommand));
  auto id = args.find("id");
  if (id == args.end()) return fail(format("invalid argument \"id\" for command {}: missing", kCommand));
  if (!id->is_number_integer() || (id->is_number_unsigned() && id->get<uint64_t>() > INT64_MAX)) {
    return fail(format("invalid argument \"id\" for command {}: expected a 64-bit integer", kCommand));
  }
  Args out{id->get<int64_t>()};
  if (auto raw = args.find("useRaw"); raw != args.end() && !raw->is_null()) {
    if (!raw->is_boolean()) return fail(format("invalid argument \"useRaw\" for command {}: expected a boolean", kCommand));
    out.use_raw = raw->get<bool>();
  }
  return out;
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
  if (env_set("TW_TEST_SCRIPT")) return nullptr;
  rt::sleep(timing.wait);
  if (auto r = inject::inject(app, text, std::nullopt, settings(app)); !r) return fail(r.error());
  set_injection_text(app, "");
  return nullptr;
}

}  // namespace tw::app
