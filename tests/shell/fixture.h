#pragma once
// What the black-box tests share: the window titles and tray labels of the program, and
// waits for the states a user would wait for.

#include <gtest/gtest.h>

#include "shell/support.h"
#include "shell/tray.h"
#include "shell/x11_probe.h"

namespace tw::shell::testing {

inline constexpr const char* kHubTitle = "Tavlo Vadader";
inline constexpr const char* kPillTitle = "Tavlo Vadader Pill";
inline constexpr const char* kOpenItem = "Open Tavlo Vadader";
inline constexpr const char* kQuitItem = "Quit Tavlo Vadader";
inline constexpr const char* kReadyLine = "tavlo-whisper: ready";

inline nlohmann::json onboarded() { return {{"app", {{"onboardingComplete", true}}}}; }

// The program's tray, once it is on the bus.
inline std::optional<Tray> tray_of(App& app) {
  std::optional<Tray> tray;
  eventually([&] { return (tray = Tray::of(app.pid())).has_value(); });
  return tray;
}

// Waits until the speech server that the start-up prewarm started answers and the prewarm
// has given the tray its plain text back (so the server slot is free again); its pid.
inline std::optional<pid_t> settled_server(App& app, const SpeechServer& server, const Tray& tray) {
  std::optional<pid_t> pid;
  bool up = eventually([&] { return (pid = app.server_pid(server.program())) && server_answers(*pid); }, 30s);
  if (!up) return std::nullopt;
  bool plain = eventually([&] { return tray.property("XAyatanaLabel").value_or("?").empty(); });
  EXPECT_TRUE(plain) << "the tray still shows the preparing text";
  EXPECT_EQ(tray.property("Title").value_or(""), kHubTitle);
  return pid;
}

}  // namespace tw::shell::testing
