#include "pill/pill.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "pill/tasks.h"
#include "platform/app_handle.h"

namespace tw::pill {

namespace {

constexpr std::string_view kLabel = "pill";
constexpr std::chrono::milliseconds kErrorHold{5000};
// The pill's bottom edge stands this many logical points above the monitor's.
constexpr double kBottomMargin = 80.0;

constexpr std::array<std::pair<std::string_view, PillState>, 5> kWords{{
    {"idle", PillState::Idle},
    {"listening", PillState::Listening},
    {"transcribing", PillState::Transcribing},
    {"injecting", PillState::Injecting},
    {"error", PillState::Error},
}};

bool pill_visible_setting(AppHandle& app) {
  auto& cs = *app.states().config;
  std::lock_guard lk(cs.mu);
  return cs.config.ui.pill_visible;
}

// Truncation toward zero into 32 bits, saturating, so a wild scale factor cannot overflow.
int truncate_i32(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(std::trunc(std::fmin(std::fmax(v, lo), hi)));
}

// Bottom-centre of the primary monitor's whole frame; unknown monitor or size: unmoved.
void place(AppHandle& app, platform::Window& window) {
  auto monitor = app.primary_monitor();
  auto outer = window.outer_rect();
  if (!monitor || !outer) return;
  const auto& m = monitor->frame;
  int x = m.x + (m.width - outer->width) / 2;
  int t = truncate_i32(static_cast<double>(m.height - outer->height) - kBottomMargin * monitor->scale);
  (void)window.set_position(x, m.y + t);
}

void delayed_hide(AppHandle& app, std::uint64_t seq) {
  detail::wait(kErrorHold);
  std::lock_guard lk(VIS_LOCK);
  if (STATE_SEQ.load() != seq) return;
  if (auto* w = app.window(kLabel)) (void)w->hide();
}

}  // namespace

void attach(AppHandle& app) {
  if (auto* w = app.window(kLabel)) (void)w->set_visible_on_all_workspaces(true);
  app.listen("pill:state", [&app](const AppHandle::Payload& payload) {
    // Replacing bad bytes keeps a malformed payload an ignored one rather than a throw.
    auto text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (auto state = parse_state(text)) on_state_change(app, *state);
  });
}

std::optional<PillState> parse_state(std::string_view payload_text) {
  auto doc = nlohmann::json::parse(payload_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("state");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  const auto& word = it->get_ref<const std::string&>();
  for (const auto& [w, state] : kWords)
    if (w == word) return state;
  return std::nullopt;
}

void on_state_change(AppHandle& app, PillState state) {
  const bool visible_setting = pill_visible_setting(app);
  auto* window = app.window(kLabel);
  if (!window || app.states().test_mode) return;

  std::unique_lock lk(VIS_LOCK);
  const std::uint64_t seq = ++STATE_SEQ;
  if (state != PillState::Idle && visible_setting) {
    ERROR_SHOWING.store(state == PillState::Error);
    place(app, *window);
    (void)window->show();
    if (!POLL_RUNNING.exchange(true)) start_cursor_poll(app);
    return;
  }
  if (ERROR_SHOWING.exchange(false)) {
    lk.unlock();
    detail::run_task("delayed-hide", [&app, seq] { delayed_hide(app, seq); });
    return;
  }
  (void)window->hide();
}

void apply_visibility(AppHandle& app) {
  if (app.states().test_mode) return;
  if (pill_visible_setting(app)) return;
  if (auto* w = app.window(kLabel)) (void)w->hide();
}

}  // namespace tw::pill
