// Install and restart of the real program from an installed folder, on the test desktop:
// the release script packs and signs the new release, the endpoint on 127.0.0.1 offers it,
// the old program installs it through its page and comes back, in the same process, as
// the new program from the new files with the same settings; the install call is never
// answered.

#include <signal.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "common/format.h"
#include "shell/support.h"
#include "update/install_release.h"

namespace tw::update::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::testing::App;
using shell::testing::eventually;
using shell::testing::Home;
using shell::testing::SpeechServer;
using tw::testing::TempDir;

// A copy of the test program as an installed folder saying which release it is.
void install_release(const fs::path& folder, std::string_view release) {
  fs::create_directories(folder);
  fs::copy_file(TW_UPDATE_APP, folder / "tavlo-whisper");
  write_file(folder / "release.txt", std::string(release) + "\n");
}

// The page's last answer to `cmd` as the program printed it, keys in the order the page
// got them.
std::optional<std::string> answer_text(const App& app, std::string_view cmd) {
  const std::string mark = "update-app: answer " + std::string(cmd) + " ";
  std::optional<std::string> last;
  for (const std::string& line : app.lines())
    if (auto at = line.find(mark); at != std::string::npos) last = line.substr(at + mark.size());
  return last;
}

// The pids the program said it ran `release` as, in order.
std::vector<pid_t> pids_of(const App& app, std::string_view release) {
  const std::string mark = format("update-app: running {} as pid ", release);
  std::vector<pid_t> pids;
  for (const std::string& line : app.lines())
    if (auto at = line.find(mark); at != std::string::npos) pids.push_back(std::stoi(line.substr(at + mark.size())));
  return pids;
}

// Ends a process that the test's App does not know of: one the old version's watcher started.
struct EndsAtExit {
  pid_t pid = 0;
  ~EndsAtExit() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!eventually([&] { return shell::testing::gone(pid); }, 10s)) ::kill(pid, SIGKILL);
  }
};

std::optional<json> answer(const App& app, std::string_view cmd) {
  auto text = answer_text(app, cmd);
  return text ? std::optional<json>(json::parse(*text)) : std::nullopt;
}

std::size_t count_lines(const App& app, std::string_view needle) {
  std::size_t n = 0;
  for (const std::string& line : app.lines()) n += line.find(needle) != std::string::npos;
  return n;
}

std::vector<pid_t> zombie_children(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    if (!std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0]))) continue;
    std::string stat = read_file(entry.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent && state == 'Z') out.push_back(std::stoi(entry.path().filename()));
  }
  return out;
}

class UpdateRestart : public ::testing::Test {
 protected:
  UpdateRestart() {
    install_release(installed, "old");
    install_release(dir / "new", "new");
    home.write_config({{"app", {{"onboardingComplete", true}}}, {"history", {{"retentionDays", 17}}}});
  }

  // The release script packs and signs the new release; the endpoint offers it as `version`.
  void publish(std::string_view version, std::optional<std::string_view> notes) {
    std::vector<std::string> args{"--layout", (dir / "new").string(), "--key",  maker.sec.string(),
                                  "--version", std::string(version), "--url", server.url("/package.tar.gz"),
                                  "--out",     (dir / "out").string()};
    if (notes) args.insert(args.end(), {"--notes", std::string(*notes)});
    run_ok(TW_SOURCE_DIR "/scripts/package", args);
    server.set_manifest(read_file(dir / "out" / "latest.json"));
    server.set_package(read_file(dir / "out" / format("tavlo-whisper-{}-linux-x86_64.tar.gz", version)));
  }

  App start(shell::testing::EnvChanges more = {}) {
    shell::testing::EnvChanges env{{"TW_TEST_UPDATE_ENDPOINT", server.url("/latest.json")},
                                   {"TW_TEST_UPDATE_PUBKEY", maker.setting()}};
    env.insert(env.end(), more.begin(), more.end());
    return App(home, &speech, {.test_mode = true, .env = env, .program = installed / "tavlo-whisper"});
  }

  static void expect_clean_end(App& app) {
    auto ended = app.stop(SIGTERM);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->code, 0);
  }

  TempDir dir{"tw-update-restart"};
  fs::path installed = dir / "prefix" / "lib" / "tavlo-whisper";
  KeyPair maker = make_key_pair(dir.path(), "maker");
  UpdateServer server;
  Home home;
  SpeechServer speech = SpeechServer::sphinx();
};

TEST_F(UpdateRestart, TheInstalledProgramComesBackAsTheNewReleaseWithItsSettings) {
  publish("0.2.0", "Faster start");
  const auto expected = snapshot(dir / "new");
  App app = start();
  ASSERT_TRUE(app.wait_for_line(format("update-app: running old as pid {}", app.pid()), 30s));
  ASSERT_TRUE(app.wait_for_line(format("update-app: running new as pid {}", app.pid()), 120s));
  ASSERT_TRUE(eventually([&] { return answer(app, "get_config").has_value(); }, 60s));

  EXPECT_EQ(answer_text(app, "check_for_update"),
            R"({"ok":true,"value":{"version":"0.2.0","currentVersion":"0.1.11","notes":"Faster start"}})");
  EXPECT_EQ(answer(app, "install_update"), std::nullopt) << "the install call was answered";
  EXPECT_EQ((*answer(app, "get_config"))["value"]["history"]["retentionDays"], 17);
  EXPECT_EQ(count_lines(app, "tavlo-whisper: ready"), 2u);
  EXPECT_EQ(fs::read_symlink(format("/proc/{}/exe", app.pid())), installed / "tavlo-whisper");
  EXPECT_EQ(snapshot(installed), expected);
  // The old version, kept until the new one was ready, goes then.
  EXPECT_TRUE(eventually([&] { return names_in(installed.parent_path()) == std::vector<std::string>{"tavlo-whisper"}; }, 20s));
  // The old image's web helpers end after the restart; the new one reaps them.
  EXPECT_TRUE(eventually([&] { return zombie_children(app.pid()).empty(); }, 20s))
      << zombie_children(app.pid()).size() << " zombie children";
  expect_clean_end(app);
}

// New versions that never get ready: the old version's watcher puts it back and starts
// it, and it says why on standard error and as the page's update error; the version that
// failed is not offered again.
TEST_F(UpdateRestart, ANewVersionThatNeverGetsReadyIsUndoneAndTheOldOneRunsAgain) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make_program;
    std::string what;
  };
  const std::vector<Case> cases{
      {"a library missing from the package",
       [](const fs::path& p) {
         fs::remove(p);
         fs::copy_file(TW_NEEDS_LIBRARY, p);
       },
       "ended before it was ready"},
      {"a program that exits at once with status 3",
       [](const fs::path& p) { write_file(p, "#!/bin/sh\nexit 3\n", true); }, "ended before it was ready"},
      {"a program that hangs", [](const fs::path& p) { write_file(p, "#!/bin/sh\nexec sleep 600\n", true); },
       "was not ready within 4 s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "prefix");
    fs::remove_all(dir / "new");
    fs::remove_all(dir / "out");
    install_release(installed, "old");
    install_release(dir / "new", "new");
    c.make_program(dir / "new" / "tavlo-whisper");
    publish("0.2.0", std::nullopt);
    const auto before = snapshot(installed);
    App app = start({{"TW_TEST_UPDATE_START_LIMIT_MS", "4000"}});
    ASSERT_TRUE(app.wait_for_line(format("update-app: running old as pid {}", app.pid()), 30s));
    ASSERT_TRUE(app.wait_exit(120s).has_value()) << "the new version still runs";
    EndsAtExit back;
    ASSERT_TRUE(eventually([&] { return pids_of(app, "old").size() == 2; }, 60s)) << "the old version did not come back";
    back.pid = pids_of(app, "old").back();
    ASSERT_TRUE(eventually([&] { return answer(app, "install_update").has_value(); }, 60s));

    const std::string why =
        format("the update to 0.2.0 was undone: the new version {}, so version 0.1.11 runs again", c.what);
    EXPECT_EQ(count_lines(app, "tavlo-whisper: " + why), 1u);
    const std::string refused = json{{"ok", false}, {"value", why}}.dump();
    EXPECT_EQ(answer_text(app, "check_for_update"), refused);
    EXPECT_EQ(answer_text(app, "install_update"), refused);
    EXPECT_FALSE(app.has_line("update-app: running new"));
    EXPECT_EQ(count_lines(app, "tavlo-whisper: ready"), 2u);
    EXPECT_EQ(fs::read_symlink(format("/proc/{}/exe", back.pid)), installed / "tavlo-whisper");
    EXPECT_EQ(snapshot(installed), before);
    EXPECT_TRUE(eventually([&] { return names_in(installed.parent_path()) == std::vector<std::string>{"tavlo-whisper"}; }, 20s))
        << "the failed version stays beside the installed one";
  }
}

// The speech server is still starting when the update restarts the program: its slot is
// busy at the exit, so the old image leaves it running; the new image ends it.
TEST_F(UpdateRestart, AServerStillStartingAtTheRestartDoesNotOutliveIt) {
  publish("0.2.0", std::nullopt);
  App app = start({{"TW_SPHINX_START_DELAY_MS", "25000"}});
  ASSERT_TRUE(app.wait_for_line(format("update-app: running old as pid {}", app.pid()), 30s));
  pid_t old_server = 0;
  ASSERT_TRUE(eventually([&] {
    auto servers = shell::testing::children_running(app.pid(), speech.program());
    if (!servers.empty()) old_server = servers.front();
    return old_server != 0;
  }, 30s));
  ASSERT_TRUE(app.wait_for_line(format("update-app: running new as pid {}", app.pid()), 60s));
  EXPECT_TRUE(eventually([&] { return shell::testing::gone(old_server); }, 20s))
      << "the old image's server survived the restart";
  EXPECT_TRUE(eventually([&] { return shell::testing::processes_running(speech.program()).size() == 1; }, 20s));
  expect_clean_end(app);
}

// Also: what an update that ended during its download left beside the installed folder
// goes at the next start, with no install attempt.
TEST_F(UpdateRestart, NothingNewerAnswersNullAndNoUpdateAvailable) {
  publish("0.1.11", std::nullopt);
  const auto before = snapshot(installed);
  write_file(installed.parent_path() / ".tavlo-whisper-download-Qw12Er", std::string(1 << 20, 'p'));
  write_file(installed.parent_path() / ".tavlo-whisper-staging-As34Df" / "tavlo-whisper", "half\n", true);
  App app = start();
  ASSERT_TRUE(eventually([&] { return answer(app, "install_update").has_value(); }, 60s));
  EXPECT_EQ(answer_text(app, "check_for_update"), R"({"ok":true,"value":null})");
  EXPECT_EQ(answer_text(app, "install_update"), R"({"ok":false,"value":"no update available"})");
  EXPECT_FALSE(app.has_line("update-app: running new"));
  EXPECT_EQ(snapshot(installed), before);
  EXPECT_TRUE(eventually([&] { return names_in(installed.parent_path()) == std::vector<std::string>{"tavlo-whisper"}; }, 20s))
      << "the leftovers of an ended update are still there";
  EXPECT_TRUE(app.running());
  expect_clean_end(app);
}

}  // namespace
}  // namespace tw::update::testing
