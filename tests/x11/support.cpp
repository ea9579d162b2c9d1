#include <gtest/gtest.h>

#include "x11/support.h"

#include <gtk/gtk.h>

#include <fstream>
#include <future>
#include <sstream>

namespace tw::testing {
namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gtk_init_check(nullptr, nullptr); }
};

[[maybe_unused]] auto* const gtk_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, d + 1s);
}

Result<proc::Output> run_pumping(const proc::Command& cmd) {
  auto running = std::async(std::launch::async, [cmd] { return proc::run(cmd); });
  pump_until([&] { return running.wait_for(0s) == std::future_status::ready; }, 30s);
  return running.get();
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TestWindow::TestWindow(std::string wm_class) {
  auto child = proc::spawn({TW_TEST_WINDOW,
                            {"--out", (dir_ / "text").string(), "--ready", (dir_ / "ready").string(), "--class",
                             std::move(wm_class)}});
  if (!child) {
    ADD_FAILURE() << child.error();
    return;
  }
  child_.emplace(std::move(*child));
  pump_until([&] { return read_file(dir_ / "ready").has_value(); });
  if (auto id = read_file(dir_ / "ready")) xid_ = std::stoul(*id);
}

TestWindow::~TestWindow() {
  if (child_) child_->kill_and_wait();
}

std::string TestWindow::text() const { return read_file(dir_ / "text").value_or(""); }

bool TestWindow::wait_for_text(const std::string& expected) {
  return pump_until([&] { return text() == expected; });
}

}  // namespace tw::testing
