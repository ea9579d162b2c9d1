#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/app_context.h"
#include "app/application.h"
#include "app/dispatch.h"
#include "app/run_handlers.h"
#include "app/second_instance.h"
#include "app/setup.h"
#include "app/tray.h"
#include "app/window_events.h"
#include "assets/assets.h"
#include "common/diag.h"
#include "common/format.h"
#include "config/config.h"
#include "platform/display.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/single_instance.h"
#include "platform/linux/x11_desktop_services.h"
#include "platform/linux/x11_hotkeys.h"
#include "stt/reap.h"
#include "update/restart.h"

namespace tw::run {

namespace {

// The process ends here without running destructors: the engine, the pipeline and the
// runtime's pools would wait for a busy speech-server slot or a running task. The
// toolkit's windows and tray go with the display and bus connections.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void fatal(std::string_view line, int status) {
  diag(line);
  end_process(status);
}

std::unique_ptr<instance::Guard> take_single_instance(app::Application& app) {
  auto acquired = instance::acquire("tavlo-whisper", [&app](instance::SecondLaunch launch) {
    on_second_instance(app, launch.args, launch.cwd);
  });
  // Only when nobody can tell whether another instance runs does this one run unguarded.
  if (!acquired) {
    diag(format("single-instance guard unavailable: {}", acquired.error()));
    return nullptr;
  }
  if (acquired->not_taken) fatal(format("{}; not starting a second instance", *acquired->not_taken), 1);
  if (!acquired->first()) end_process(0);
  return std::move(acquired->guard);
}

platform::Desktop::Handlers handlers(app::Application& app) {
  return {
      .on_close_requested = [&app](platform::Window& window) { return on_window_event(app, window); },
      .on_page_load = [&app](platform::Window&, platform::PageLoadKind kind,
                             const std::string& url) { on_page_load(app, kind, url); },
      .on_ipc = [&app](platform::IpcCall call,
                       platform::IpcReply reply) { invoke_handler(app, std::move(call), std::move(reply)); },
      .on_tray_item = [&app](const std::string& id) { on_tray_item(app, id); },
      .on_exit = [&app] { on_exit(app); },
  };
}

void create_windows(platform::Desktop& desktop, const std::vector<platform::WindowSpec>& specs) {
  for (const platform::WindowSpec& spec : specs) {
    if (auto made = desktop.create_window(spec); !made)
      fatal(format("error while building Tavlo Vadader: {}", made.error()), 101);
  }
}

std::unique_ptr<platform::Desktop> build_desktop(app::Application& app, const app::AppContext& ctx,
                                                 const RunOptions& options) {
  auto desktop = platform::make_gtk_desktop(assets::serve, handlers(app));
  create_windows(*desktop, ctx.windows);
  create_windows(*desktop, options.extra_windows);
  app.attach(desktop.get());
  return desktop;
}

}  // namespace

void run() { run(RunOptions{}); }

void run(const RunOptions& options) {
  // What an update restart left in the environment goes before any child could inherit it.
  update::take_restart_state();
  // An update restart keeps the pid, and with it the old image's children.
  stt::reap_inherited_children();
  // Everything below lives until the process ends (see end_process).
  if (auto opened = platform::open_display("tavlo-whisper", "Tavlo-whisper"); !opened) fatal(opened.error(), 1);
  auto& app = *new app::Application();
  app.states().test_mode = app::test_mode_from_environment();
  auto& config = *new config::ConfigState();
  config.config = config::Config::load_or_default();
  app.states().config = &config;

  auto& autostart = *make_xdg_autostart().release();
  std::unique_ptr<instance::Guard> guard = take_single_instance(app);
  // The updater's endpoint and key are part of the context; nothing else to install yet.
  auto& hotkeys = *platform::make_x11_hotkeys().release();
  hotkeys.set_handler([&app](const platform::Shortcut& s, platform::ShortcutState st) { on_shortcut(app, s, st); });
  app.states().desktop = platform::make_x11_desktop_services().release();

  auto ctx = app::build_context_on_thread({.asset_paths = assets::paths(), .icon_png = app::bundled_icon_png()});
  if (!ctx) fatal(ctx.error(), 101);
  auto& context = *new app::AppContext(std::move(*ctx));
  platform::Desktop& desktop = *build_desktop(app, context, options).release();

  auto& states = *new SetupStates();
  const SetupServices services{&desktop, &autostart, &hotkeys, &context};
  const int status = desktop.run([&] {
    if (auto ready = setup(app, services, states); !ready) {
      diag(format("error while running Tavlo Vadader: {}", ready.error()));
      desktop.exit(1);
      return;
    }
    diag("ready");
    // A new version that got here has proved itself: the old one may go.
    update::report_ready();
    if (options.on_ready) options.on_ready(desktop);
  });
  guard.reset();  // removes the socket; the lock would go with the process anyway
  // After an installed update the process becomes the new version instead of ending.
  if (status == 0) update::restart_if_requested();
  else update::abandon_restart();
  end_process(status);
}

}  // namespace tw::run
