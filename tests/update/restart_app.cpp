// The real application with the test's updater settings and one more window on the
// carried test page. It says which release it runs ("release.txt" beside it); the old
// release asks for an update and installs it through the page-side bridge, printing every
// answer the page gets; the new one prints the settings it runs with.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/run.h"
#include "common/format.h"
#include "harness/page_driver.h"

namespace tw::update::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string release() {
  std::ifstream in(fs::read_symlink("/proc/self/exe").parent_path() / "release.txt");
  std::string word;
  in >> word;
  return word;
}

void say(const std::string& line) {
  std::fputs(format("update-app: {}\n", line).c_str(), stderr);
  std::fflush(stderr);
}

// Starts `cmd` from the page; its answer lands in window.updateAnswers[cmd].
std::string call(std::string_view cmd) {
  const std::string name = json(cmd).dump();
  return format(
      "(window.updateAnswers = window.updateAnswers || {{}}, window.twHarness.invoke({0}).then("
      "v => window.updateAnswers[{0}] = {{ok: true, value: v}}, e => window.updateAnswers[{0}] = {{ok: false, value: e}}), true)",
      name);
}

// Prints each answer as it arrives, for as long as this process image lives.
void print_answers(harness::PageDriver& page) {
  std::set<std::string> seen;
  for (;;) {
    // As text, so the answers keep the order of their keys.
    auto text = page.eval("harness", "JSON.stringify(window.updateAnswers || {})");
    auto answers = text && text->is_string() ? nlohmann::ordered_json::parse(text->get<std::string>(), nullptr, false)
                                             : nlohmann::ordered_json();
    for (auto& [cmd, answer] : answers.items())
      if (seen.insert(cmd).second) say(format("answer {} {}", cmd, answer.dump()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void drive(platform::Desktop& desktop, const std::string& which) {
  harness::PageDriver page(desktop);
  if (!page.wait_true("harness", "!!window.twHarness")) return say("the test page never loaded");
  if (which == "new") {
    (void)page.eval("harness", call("get_config"));
  } else {
    (void)page.eval("harness", call("check_for_update"));
    if (!page.wait_true("harness", "!!(window.updateAnswers || {})[\"check_for_update\"]")) say("no check answer");
    (void)page.eval("harness", call("install_update"));
  }
  print_answers(page);
}

platform::WindowSpec page_window() {
  return {.label = "harness", .page = "harness.html", .title = "Tavlo Vadader test page",
          .width = 640, .height = 480, .min_size = std::nullopt};
}

}  // namespace
}  // namespace tw::update::testing

int main() {
  using namespace tw::update::testing;
  static const std::string which = release();
  say(tw::format("running {} as pid {}", which, ::getpid()));
  tw::run::run({.extra_windows = {page_window()}, .on_ready = [](tw::platform::Desktop& desktop) {
                  std::thread([&desktop] { drive(desktop, which); }).detach();
                }});
}
