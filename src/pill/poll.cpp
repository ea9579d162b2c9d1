#include <cstdint>
#include <optional>

#include "pill/pill.h"
#include "pill/tasks.h"
#include "platform/app_handle.h"

namespace tw::pill {

namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

// One poll pass: false once the window is hidden or gone, which ends the poll.
bool poll_pass(AppHandle& app, std::optional<bool>& last_sent) {
  auto* window = app.window("pill");
  if (!window) return false;
  auto visible = window->is_visible();
  if (!visible || !*visible) {
    (void)window->set_ignore_cursor_events(true);
    return false;
  }
  const bool click_through = !cursor_inside(app, *window);
  if (last_sent != click_through) {
    (void)window->set_ignore_cursor_events(click_through);
    last_sent = click_through;
  }
  return true;
}

}  // namespace

void start_cursor_poll(AppHandle& app) {
  detail::run_task("cursor-poll", [&app] {
    std::optional<bool> last_sent;
    do {
      detail::wait(kPollInterval);
    } while (poll_pass(app, last_sent));
    POLL_RUNNING.store(false);
  });
}

bool cursor_inside(AppHandle& app, platform::Window& window) {
  auto pointer = app.pointer_position();
  auto frame = window.outer_rect();
  if (!pointer || !frame) return false;
  // The far edges in 64 bits: the same as 32-bit sums for any real screen, without overflow.
  const double right = static_cast<std::int64_t>(frame->x) + frame->width;
  const double bottom = static_cast<std::int64_t>(frame->y) + frame->height;
  return frame->x <= pointer->x && pointer->x <= right && frame->y <= pointer->y &&
         pointer->y <= bottom;
}

}  // namespace tw::pill
