#include "platform/gtk_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <sstream>

#include "fakes/test_browser.h"
#include "platform/linux/gtk_desktop.h"

namespace tw::testing {
namespace {

std::filesystem::path browser_log;

// GTK on the test desktop; the webviews keep their browsing data in a folder of the run.
// The folders are set before main, ahead of anything that makes GLib read them.
class GtkEnvironment : public ::testing::Environment {
 public:
  GtkEnvironment() : data_(std::make_unique<TempDir>("tw-gtk-desktop")) {
    g_setenv("XDG_DATA_HOME", (*data_ / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (*data_ / "config").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (*data_ / "cache").c_str(), TRUE);
    std::filesystem::create_directories(*data_ / "cache");
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
    browser_log = install_test_browser(data_->path());
  }
  void SetUp() override { gtk_init_check(nullptr, nullptr); }
  void TearDown() override { data_.reset(); }

 private:
  std::unique_ptr<TempDir> data_;
};

[[maybe_unused]] auto* const gtk_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

std::string content_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

}  // namespace

std::vector<std::string> opened_in_browser() { return opened_in(browser_log); }

platform::AssetSource test_pages() {
  return [](std::string_view path) -> std::optional<platform::ServedAsset> {
    std::ifstream in(std::string(TW_SOURCE_DIR "/tests/platform/gtk_pages") + std::string(path), std::ios::binary);
    if (path.empty() || path == "/" || !in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return platform::ServedAsset{bytes.str(), content_type(path)};
  };
}

platform::WindowSpec hub_spec(std::string label) {
  platform::WindowSpec spec;
  spec.title = "tw-test " + label;
  spec.label = std::move(label);
  spec.page = "index.html";
  spec.width = 320;
  spec.height = 200;
  spec.min_size = {{260, 160}};
  spec.focused = true;
  return spec;
}

platform::WindowSpec pill_spec(std::string label) {
  platform::WindowSpec spec = hub_spec(std::move(label));
  spec.width = 220;
  spec.height = 56;
  spec.min_size.reset();
  spec.resizable = false;
  spec.focused = false;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.shadow = false;
  return spec;
}

DesktopRig::DesktopRig(platform::AssetSource pages) {
  platform::Desktop::Handlers h;
  h.on_ipc = [this](platform::IpcCall call, platform::IpcReply reply) {
    // Calls named "now:..." are answered inside the handler, as synchronous commands are.
    if (call.cmd.starts_with("now:")) reply(nlohmann::ordered_json(call.args));
    seen.calls.push_back({std::move(call), std::move(reply)});
  };
  h.on_page_load = [this](platform::Window& w, platform::PageLoadKind kind, const std::string& url) {
    seen.loads.push_back({w.label(), kind, url});
  };
  h.on_close_requested = [this](platform::Window& w) {
    seen.close_requests.push_back(w.label());
    return seen.keep_open;
  };
  h.on_tray_item = [this](const std::string& id) { seen.tray_items.push_back(id); };
  h.on_exit = [this] { ++seen.exits; };
  desktop = platform::make_gtk_desktop(std::move(pages), std::move(h));
}

platform::Window& DesktopRig::open(const platform::WindowSpec& spec, std::string_view ready_cmd) {
  auto created = desktop->create_window(spec);
  EXPECT_TRUE(created) << created.error();
  EXPECT_TRUE(wait_calls(ready_cmd, 1, spec.label)) << spec.label << ": the page's module script never ran";
  return *desktop->window(spec.label);
}

std::vector<Seen::Call*> DesktopRig::calls(std::string_view cmd, std::string_view window) {
  std::vector<Seen::Call*> found;
  for (auto& c : seen.calls)
    if (c.call.cmd == cmd && (window.empty() || c.call.window == window)) found.push_back(&c);
  return found;
}

bool DesktopRig::wait_calls(std::string_view cmd, std::size_t n, std::string_view window) {
  return pump_until([&] { return calls(cmd, window).size() >= n; });
}

Result<std::string> DesktopRig::script(std::string_view window, std::string js) {
  std::optional<Result<std::string>> value;
  platform::testing::run_script(*desktop, window, std::move(js), [&](Result<std::string> r) { value = std::move(r); });
  if (!pump_until([&] { return value.has_value(); })) return Failure("the script never finished");
  return *value;
}

}  // namespace tw::testing
