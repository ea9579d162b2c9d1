#include "rig.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "stt/binary.h"
#include "vad/speech.h"
#include "x11/support.h"

// Last: Xlib's macros (Success, None, Bool) clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tw::shell::bench {

using namespace testing;

namespace {
const char* kHotkey[] = {"Control_L", "Alt_L", "d"};
}  // namespace

Rig::Rig() : speech(vad::testing::speak("hello world").samples), display(XOpenDisplay(nullptr)) {}
Rig::~Rig() {
  if (display) XCloseDisplay(display);
}

std::unique_ptr<App> Rig::start(EnvChanges env, std::optional<std::string> ollama) {
  nlohmann::json c = onboarded();
  c["cleanup"] = {{"ollamaUrl", ollama.value_or("http://127.0.0.1:" + std::to_string(*stt::free_port()))}};
  home.write_config(c);
  for (auto& e : mic.env()) env.push_back(e);
  Launch launch{.env = env, .tied = false};
  if (program) launch.program = *program;
  auto app = std::make_unique<App>(home, &server, launch);
  // The tray may reach the bus a moment after the ready line.
  auto tray = app->wait_for_line(kReadyLine) ? tray_of(*app) : std::nullopt;
  if (!tray || !settled_server(*app, server, *tray)) return nullptr;
  return app;
}

Clock::time_point Rig::keys(bool press) {
  for (int i = 0; i < 3; ++i) {
    const char* name = kHotkey[press ? i : 2 - i];
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name)), press, CurrentTime);
  }
  XSync(display, False);
  return Clock::now();
}

std::optional<double> Rig::dictate(App& app) {
  tw::testing::TestWindow target;
  XProbe x;
  auto pill = x.find(app.pid(), kPillTitle);
  if (!target.ready() || !pill) return std::nullopt;
  keys(true);
  if (!eventually([&] { return x.viewable(*pill); })) return std::nullopt;
  mic.play(speech);
  auto released = keys(false);
  std::optional<Clock::time_point> arrived;
  for (auto limit = released + 20s; Clock::now() < limit && !arrived;) {
    if (!target.text().empty()) arrived = Clock::now();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  eventually([&] { return !x.viewable(*pill); });
  if (!arrived || target.text() != "Hello world.") return std::nullopt;
  return ms_between(released, *arrived);
}

std::vector<pid_t> Rig::helpers(App& app, pid_t server_pid) const {
  std::vector<pid_t> out;
  for (pid_t pid : children_running(app.pid(), ""))
    if (pid != server_pid) out.push_back(pid);
  std::sort(out.begin(), out.end());
  return out;
}

Watch Rig::watch(App& app) const {
  Watch w;
  w.add("program", app.pid());
  auto server_pid = app.server_pid(server.program());
  for (pid_t pid : helpers(app, server_pid.value_or(-1)))
    w.add(process_name(pid) + " " + std::to_string(pid), pid);
  if (server_pid) w.add("speech server", *server_pid);
  return w;
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : name;
}

}  // namespace tw::shell::bench
