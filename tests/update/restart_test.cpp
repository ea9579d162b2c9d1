// Install and restart of the real program from an installed folder, on the test desktop:
// the release script packs and signs the new release, the endpoint on 127.0.0.1 offers it,
// the old program installs it through its page and comes back, in the same process, as
// the new program from the new files with the same settings; the install call is never
// answered.

#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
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

// The page's answer to `cmd` as the program printed it, keys in the order the page got them.
std::optional<std::string> answer_text(const App& app, std::string_view cmd) {
  const std::string mark = "update-app: answer " + std::string(cmd) + " ";
  for (const std::string& line : app.lines())
    if (auto at = line.find(mark); at != std::string::npos) return line.substr(at + mark.size());
  return std::nullopt;
}

std::optional<json> answer(const App& app, std::string_view cmd) {
  auto text = answer_text(app, cmd);
  return text ? std::optional<json>(json::parse(*text)) : std::nullopt;
}

std::size_t count_lines(const App& app, std::string_view needle) {
  std::size_t n = 0;
  for (const std::string& line : app.lines()) n += line.find(needle) != std::string::npos;
  return n;
}

TEST(UpdateRestart, TheInstalledProgramComesBackAsTheNewReleaseWithItsSettings) {
  TempDir dir{"tw-update-restart"};
  const fs::path installed = dir / "prefix" / "lib" / "tavlo-whisper";
  install_release(installed, "old");
  install_release(dir / "new", "new");
  const KeyPair maker = make_key_pair(dir.path(), "maker");
  UpdateServer server;
  run_ok(TW_SOURCE_DIR "/scripts/package",
         {"--layout", (dir / "new").string(), "--key", maker.sec.string(), "--version", "0.2.0", "--notes",
          "Faster start", "--url", server.url("/package.tar.gz"), "--out", (dir / "out").string()});
  server.set_manifest(read_file(dir / "out" / "latest.json"));
  server.set_package(read_file(dir / "out" / "tavlo-whisper-0.2.0-linux-x86_64.tar.gz"));
  const auto expected = snapshot(dir / "new");

  Home home;
  home.write_config({{"app", {{"onboardingComplete", true}}}, {"history", {{"retentionDays", 17}}}});
  SpeechServer speech = SpeechServer::sphinx();
  App app(home, &speech,
          {.test_mode = true,
           .env = {{"TW_TEST_UPDATE_ENDPOINT", server.url("/latest.json")},
                   {"TW_TEST_UPDATE_PUBKEY", maker.setting()}},
           .program = installed / "tavlo-whisper"});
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
  EXPECT_EQ(names_in(installed.parent_path()), std::vector<std::string>{"tavlo-whisper"});

  auto ended = app.stop(SIGTERM);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 0);
}

}  // namespace
}  // namespace tw::update::testing
