// The real application with one more window, "harness", on the carried test page. A thread
// of this program runs the page's phases in order, changes the world between them (the
// speech server let go, the settings folder made unwritable, more history rows, pages of
// other origins in the hub window) and writes each phase's outcomes as
// "<TW_HARNESS_OUT>/<phase>.json" and what it saw of the files as "facts.json", then
// prints "harness: done" and ends the application.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/run.h"
#include "common/format.h"
#include "config/config.h"
#include "harness/page_driver.h"
#include "history/history.h"
#include "models/catalogue.h"
#include "models/files.h"
#include "platform/gtk_hooks.h"

namespace tw::harness {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Posts as the test page would, from wherever it is loaded, and keeps any answer.
constexpr const char* kForeignPage = R"(<!doctype html><html><body><script>
window.foreignReplies = [];
window.__TW_IPC__ = { reply: (id, ok, value) => foreignReplies.push({id, ok, value}), event: () => {} };
const tw = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tw;
window.foreignHandler = !!tw;
if (tw) {
  tw.postMessage({id: 1, cmd: "set_config", args: {config: {history: {retentionDays: 5}}}});
  tw.postMessage({id: 2, cmd: "get_app_version", args: {}});
}
window.foreignPosted = true;
</script></body></html>)";

fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? fs::path(value) : fs::path();
}

fs::path settings_dir() { return env_path("XDG_CONFIG_HOME") / "tavlo-whisper"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void add_history_rows(int count, std::string_view prefix) {
  config::ConfigState cfg;
  history::HistoryStore store = history::open_history_store(cfg);
  for (int i = 0; i < count; ++i)
    (void)store.insert(format("{} {} raw", prefix, i), format("{} {} cleaned", prefix, i), "harness", 100 + i, "en");
}

// A stand-in file for the catalogue's last model, which the page deletes.
fs::path plant_model_file() {
  auto dir = models::user_model_dir();
  if (!dir) return {};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  const fs::path file = *dir / std::string(models::REGISTRY.back().file_name);
  write_file(file, "not a model");
  return file;
}

class Run {
 public:
  Run(platform::Desktop& desktop, fs::path model_file)
      : page_(desktop), out_(env_path("TW_HARNESS_OUT")), model_file_(std::move(model_file)) {}

  void all() {
    if (!page_.wait_true("harness", "!!window.twHarness && !!window.twHarness.start")) note("the test page never loaded");
    phase("held");
    write_file(env_path("TW_HARNESS_GATE"), "");
    phase("ready");
    phase("commands");
    facts_["model_file_removed"] = !model_file_.empty() && !fs::exists(model_file_);
    unchanged();
    unwritable();
    add_history_rows(3, "late");
    phase("deleteAll");
    foreign();
    write_file(out_ / "facts.json", facts_.dump());
    std::fputs("harness: done\n", stderr);
    std::fflush(stderr);
    page_.desktop().exit(0);
  }

 private:
  void note(const std::string& line) { facts_["notes"].push_back(line); }

  void phase(std::string_view name) {
    auto outcomes = page_.phase(name);
    if (!outcomes) {
      note(format("phase {}: {}", name, outcomes.error()));
      return;
    }
    write_file(out_ / format("{}.json", name), outcomes->dump());
  }

  // The file is given an old time first, so a rewrite shows however fast it comes.
  void unchanged() {
    const fs::path file = settings_dir() / "config.json";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::error_code ec;
    fs::last_write_time(file, old, ec);
    phase("unchanged");
    facts_["rewritten"] = !ec && fs::last_write_time(file, ec) > old;
  }

  // A plain file where the settings folder was: nothing can be written below it, even
  // for a user who may write everywhere.
  void unwritable() {
    const fs::path dir = settings_dir(), aside = dir.string() + ".aside";
    std::error_code ec;
    fs::rename(dir, aside, ec);
    write_file(dir, "");
    phase("unwritable");
    fs::remove(dir, ec);
    fs::rename(aside, dir, ec);
    if (ec) note(format("settings folder not restored: {}", ec.message()));
  }

  void foreign() {
    const std::string before = read_file(settings_dir() / "config.json");
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(kForeignPage, "text/html"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    const fs::path file = out_ / "foreign.html";
    write_file(file, kForeignPage);
    foreign_page("http", format("http://127.0.0.1:{}/", port));
    foreign_page("file", "file://" + file.string());
    server.stop();
    serving.join();
    phase("afterForeign");
    facts_["foreign_file_unchanged"] = read_file(settings_dir() / "config.json") == before;
  }

  void foreign_page(const std::string& kind, const std::string& uri) {
    auto loaded = page_.on_main([&] { return platform::testing::load_foreign_uri(page_.desktop(), "hub", uri); });
    if (!loaded) note(format("{} page not loaded: {}", kind, loaded.error()));
    facts_[kind]["posted"] = page_.wait_true("hub", "window.foreignPosted === true");
    phase("settle");
    auto handler = page_.eval("hub", "window.foreignHandler === true");
    facts_[kind]["handler"] = handler ? *handler : json(handler.error());
    auto replies = page_.eval("hub", "window.foreignReplies || null");
    facts_[kind]["replies"] = replies ? *replies : json(replies.error());
  }

  PageDriver page_;
  fs::path out_;
  fs::path model_file_;
  json facts_ = json::object();
};

platform::WindowSpec harness_window() {
  return {.label = "harness", .page = "harness.html", .title = "Tavlo Vadader test page",
          .width = 640, .height = 480, .min_size = std::nullopt};
}

}  // namespace
}  // namespace tw::harness

int main() {
  tw::harness::add_history_rows(60, "row");
  static const std::filesystem::path model_file = tw::harness::plant_model_file();
  tw::run::run({.extra_windows = {tw::harness::harness_window()}, .on_ready = [](tw::platform::Desktop& desktop) {
                  std::thread([&desktop] { tw::harness::Run(desktop, model_file).all(); }).detach();
                }});
}
