// The application context: package data, the two windows, what pages may call, the
// updater's settings, the carried paths and the built-in icon; and the large-stack thread
// it is built on.

#include <pthread.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_context.h"

namespace tw::app {
namespace {

AppContext plain_context() { return build_context({.asset_paths = {}, .icon_png = {}}); }

TEST(AppContextTest, PackageData) {
  const PackageInfo p = plain_context().package;
  EXPECT_EQ(p.product_name, "Tavlo Vadader");
  EXPECT_EQ(p.version, "0.1.11");
  EXPECT_EQ(p.description, "Tavlo Vadader - local-first AI voice dictation");
  EXPECT_EQ(p.package_name, "tavlo-whisper");
  EXPECT_FALSE(p.identifier.empty());
}

// Every setting of the window table, so a swapped flag shows as the row it breaks.
std::string describe(const platform::WindowSpec& w) {
  auto flag = [](bool b) { return b ? "1" : "0"; };
  std::string min = w.min_size ? std::to_string(w.min_size->first) + "x" + std::to_string(w.min_size->second) : "none";
  return w.label + " " + w.page + " '" + w.title + "' " + std::to_string(w.width) + "x" + std::to_string(w.height) +
         " min " + min + " resizable " + flag(w.resizable) + " focused " + flag(w.focused) + " transparent " +
         flag(w.transparent) + " decorations " + flag(w.decorations) + " top " + flag(w.always_on_top) +
         " skip-taskbar " + flag(w.skip_taskbar) + " shadow " + flag(w.shadow);
}

TEST(AppContextTest, TheTwoWindows) {
  const auto windows = plain_context().windows;
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(describe(windows[0]),
            "hub index.html 'Tavlo Vadader' 920x640 min 760x520 resizable 1 focused 1 transparent 0 "
            "decorations 1 top 0 skip-taskbar 0 shadow 1");
  EXPECT_EQ(describe(windows[1]),
            "pill pill.html 'Tavlo Vadader Pill' 220x56 min none resizable 0 focused 0 transparent 1 "
            "decorations 0 top 1 skip-taskbar 1 shadow 0");
}

TEST(AppContextTest, TheThirtyCommandsAreOpenToEveryGrantedWindow) {
  const std::set<std::string_view> expected{
      "get_config", "set_config", "list_models", "select_model", "delete_model", "recommend_model",
      "list_history", "delete_history", "get_stt_ready", "get_app_version", "get_hardware_tier",
      "supported_languages", "validate_hotkey", "get_hotkey_status", "suspend_hotkeys", "resume_hotkeys",
      "open_permission_pane", "frontend_painted", "start_listening", "stop_listening", "cancel_listening",
      "check_for_update", "install_update", "get_permissions", "request_permission",
      "request_mic_permission", "reinject_history", "download_model", "get_ollama_status",
      "pull_ollama_model"};
  const auto listed = app_commands();
  EXPECT_EQ(listed.size(), 30u);
  EXPECT_EQ(std::set<std::string_view>(listed.begin(), listed.end()), expected);

  const Capability grant = plain_context().capability;
  for (std::string_view window : {"hub", "pill", "harness"})
    for (std::string_view command : expected) EXPECT_TRUE(grant.allows(window, command)) << window << " " << command;
}

TEST(AppContextTest, OnlyTheEventSubscriptionOfTheLayerIsGranted) {
  const Capability grant = plain_context().capability;
  struct Case {
    std::string_view window, command;
    bool allowed;
  };
  for (const Case& c : {Case{"hub", "event:listen", true},
                        Case{"pill", "event:unlisten", true},
                        Case{"hub", "event:emit", false},
                        Case{"hub", "window:close", false},
                        Case{"hub", "plugin:autostart|enable", false},
                        Case{"pill", "plugin:updater|check", false},
                        Case{"hub", "Get_Config", false},
                        Case{"hub", "get_config ", false},
                        Case{"hub", "", false},
                        Case{"settings", "get_config", false},
                        Case{"", "get_config", false}}) {
    EXPECT_EQ(grant.allows(c.window, c.command), c.allowed) << c.window << " / " << c.command;
  }
}

TEST(AppContextTest, UpdaterSettingsAndCarriedPaths) {
  const AppContext ctx = build_context({.asset_paths = {"/index.html", "/assets/a-1.js"}, .icon_png = {}});
  ASSERT_EQ(ctx.updater.endpoints.size(), 1u);
  const std::string& endpoint = ctx.updater.endpoints[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/latest.json")) << endpoint;
  EXPECT_EQ(ctx.asset_paths, (std::vector<std::string>{"/index.html", "/assets/a-1.js"}));
}

TEST(AppContextTest, TheBuiltInIconDecodesToRgba) {
  const auto png = bundled_icon_png();
  ASSERT_FALSE(png.empty()) << "icons/128x128.png was not built into the program";
  const AppContext ctx = build_context({.asset_paths = {}, .icon_png = png});
  ASSERT_TRUE(ctx.icon.has_value());
  EXPECT_EQ(ctx.icon->width, 128u);
  EXPECT_EQ(ctx.icon->height, 128u);
  EXPECT_EQ(ctx.icon->rgba.size(), 128u * 128u * 4u);
  // A real mark, not an empty canvas: some pixels are opaque, some transparent.
  bool opaque = false, clear = false;
  for (std::size_t i = 3; i < ctx.icon->rgba.size(); i += 4) {
    opaque |= ctx.icon->rgba[i] == 255;
    clear |= ctx.icon->rgba[i] == 0;
  }
  EXPECT_TRUE(opaque && clear);
}

TEST(AppContextTest, BytesThatAreNoImageGiveNoIcon) {
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  EXPECT_FALSE(build_context({.asset_paths = {}, .icon_png = junk}).icon.has_value());
  const std::uint8_t text[] = {'<', 's', 'v', 'g', '>'};
  EXPECT_FALSE(build_context({.asset_paths = {}, .icon_png = text}).icon.has_value());
}

TEST(AppContextThreadTest, RunsOnAnotherThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id id;
  ASSERT_TRUE(run_on_large_stack([&] {
    id = std::this_thread::get_id();
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_EQ(kContextStackBytes, 8388608u);
}

TEST(AppContextThreadTest, AnAbnormalEndReachesTheCaller) {
  EXPECT_THROW((void)run_on_large_stack([] { throw std::runtime_error("broken table"); }), std::runtime_error);
  auto built = build_context_on_thread({.asset_paths = {"/index.html"}, .icon_png = {}});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->asset_paths, std::vector<std::string>{"/index.html"});
}

}  // namespace
}  // namespace tw::app
