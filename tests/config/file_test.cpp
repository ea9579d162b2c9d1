// The settings file: where it lives, loading (with unreadable files kept aside) and saving.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "support.h"

namespace tw::config {
namespace {

namespace fs = std::filesystem;
using testing::golden;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() : xdg_("XDG_CONFIG_HOME", dir_.path().string()) {}

  fs::path settings() const { return dir_.path() / "tavlo-whisper" / "config.json"; }
  fs::path beside(const char* name) const { return dir_.path() / "tavlo-whisper" / name; }

  void put(const std::string& bytes) {
    fs::create_directories(settings().parent_path());
    write_file(settings(), bytes);
  }

  // Runs load_or_default and gives what it printed.
  std::string load_capturing(Config& out) {
    CaptureStderr();
    out = Config::load_or_default();
    return GetCapturedStderr();
  }

  ScratchDir dir_;
  ScopedEnv xdg_;
};

TEST_F(SettingsFile, DefaultPathIsUnderTheConfigFolder) {
  auto path = Config::default_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, settings());
  EXPECT_FALSE(fs::exists(dir_.path() / "tavlo-whisper"));
}

TEST_F(SettingsFile, NoConfigFolderGivesDefaultsWithOneLine) {
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto path = Config::default_path();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ConfigError::NoConfigDir);
  EXPECT_EQ(path.error().text(), "could not resolve the platform config directory");
  Config loaded;
  loaded.version = 9;
  EXPECT_EQ(load_capturing(loaded),
            "tavlo-whisper: no config dir (could not resolve the platform config directory); "
            "using defaults\n");
  EXPECT_EQ(loaded, Config::defaults());
}

TEST_F(SettingsFile, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
  Config loaded;
  EXPECT_EQ(load_capturing(loaded), "");
  EXPECT_EQ(loaded, Config::defaults());
  EXPECT_FALSE(fs::exists(dir_.path() / "tavlo-whisper"));

  auto direct = Config::load_from(settings());
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text(), "config io error: No such file or directory");
  EXPECT_TRUE(direct.error().not_found());
}

TEST_F(SettingsFile, SaveCreatesFoldersAndWritesThePrettyForm) {
  const fs::path nested = dir_.path() / "a" / "b" / "c" / "config.json";
  const mode_t old_mask = ::umask(022);
  auto saved = Config::defaults().save_to(nested);
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(read_file(nested), golden("defaults.pretty.json"));
  EXPECT_FALSE(fs::exists(dir_.path() / "a" / "b" / "c" / "config.json.tmp"));
  EXPECT_EQ(fs::status(nested).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(nested.parent_path()).permissions(), fs::perms(0755));
}

TEST_F(SettingsFile, SaveThenLoadGivesTheRecordAndReplacesAStaleTemporary) {
  fs::create_directories(settings().parent_path());
  write_file(beside("config.json.tmp"), std::string(5000, 'x'));
  Config c;
  c.stt.vocab_hints = {"Tavlo"};
  c.history.retention_days = 90;
  ASSERT_TRUE(c.save_to(settings()));
  EXPECT_EQ(read_file(settings()), to_json_pretty(c));
  EXPECT_FALSE(fs::exists(beside("config.json.tmp")));

  Config loaded;
  EXPECT_EQ(load_capturing(loaded), "");
  EXPECT_EQ(loaded, c);
}

TEST_F(SettingsFile, SaveFailsWhenTheFolderCannotBeMade) {
  write_file(dir_.path() / "plain", "x");
  auto saved = Config::defaults().save_to(dir_.path() / "plain" / "sub" / "config.json");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Io);
  EXPECT_EQ(saved.error().text(), "config io error: Not a directory");
}

TEST_F(SettingsFile, SaveOverAFolderFailsAtTheRename) {
  fs::create_directories(settings() / "inside");
  auto saved = Config::defaults().save_to(settings());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "config io error: Is a directory");
  EXPECT_EQ(read_file(beside("config.json.tmp")), golden("defaults.pretty.json"));
}

TEST_F(SettingsFile, SaveRefusesARecordItsReaderWouldRefuse) {
  Config c;
  c.hotkeys.toggle = "\xC0\x80";
  auto saved = c.save_to(settings());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Parse);
  EXPECT_EQ(saved.error().text(),
            "config parse error: string member `hotkeys.toggle` is not valid UTF-8");
  EXPECT_FALSE(fs::exists(beside("config.json.tmp")));
}

TEST_F(SettingsFile, LoaderClampsRetentionWithoutRewriting) {
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 1}, {1, 1}, {30, 30}, {365, 365}, {366, 365}, {400, 365}, {4294967295u, 365}};
  for (const auto& [stored, loaded_days] : cases) {
    SCOPED_TRACE(stored);
    const std::string text = "{\"history\":{\"retentionDays\":" + std::to_string(stored) + "}}";
    put(text);
    Config loaded;
    EXPECT_EQ(load_capturing(loaded), "");
    EXPECT_EQ(loaded.history.retention_days, loaded_days);
    EXPECT_EQ(read_file(settings()), text);
  }
}

struct Unreadable {
  const char* name;
  std::string bytes;  // empty: a folder stands in place of the file
  std::string error;
};

TEST_F(SettingsFile, UnreadableFileIsKeptAsideAndDefaultsUsed) {
  const std::vector<Unreadable> cases = {
      {"broken JSON", "{\"version\":", "config parse error: syntax error while parsing value - "
                                       "unexpected end of input; expected '[', '{', or a literal at "
                                       "line 1 column 11"},
      {"byte-order mark", "\xEF\xBB\xBF{}",
       "config parse error: expected value, found a byte-order mark at line 1 column 1"},
      {"not UTF-8", "{\"stt\":{\"language\":\"\xE9t\xE9\"}}",
       "config io error: file content is not valid UTF-8"},
      {"enumeration word not in its list", "{\"injection\":{\"method\":\"clipboard\"}}",
       "config parse error: unknown variant `clipboard`, expected one of `paste`, `type`, "
       "`auto` at line 1 column 34"},
      {"a folder in its place", "", "config io error: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "tavlo-whisper");
    if (c.bytes.empty()) {
      fs::create_directories(settings() / "inside");
    } else {
      put(c.bytes);
    }
    Config loaded;
    loaded.version = 9;
    EXPECT_EQ(load_capturing(loaded),
              "tavlo-whisper: config at " + settings().string() + " is unreadable (" + c.error +
                  "); preserving it and using defaults\n"
                  "tavlo-whisper: preserved unreadable config at " +
                  beside("config.json.corrupt").string() + "\n");
    EXPECT_EQ(loaded, Config::defaults());
    EXPECT_FALSE(fs::exists(settings()));
    if (c.bytes.empty()) {
      EXPECT_TRUE(fs::is_directory(beside("config.json.corrupt") / "inside"));
    } else {
      EXPECT_EQ(read_file(beside("config.json.corrupt")), c.bytes);
    }
  }
}

TEST_F(SettingsFile, LaterUnreadableFileReplacesTheOlderBackup) {
  put("first");
  Config loaded;
  load_capturing(loaded);
  put("second");
  load_capturing(loaded);
  EXPECT_EQ(read_file(beside("config.json.corrupt")), "second");

  // The next save writes a fresh file beside the backup.
  ASSERT_TRUE(Config::defaults().save_to(settings()));
  EXPECT_EQ(read_file(settings()), golden("defaults.pretty.json"));
  EXPECT_EQ(read_file(beside("config.json.corrupt")), "second");
}

TEST_F(SettingsFile, BackupThatCannotBeMadeLeavesTheFileWhereItWas) {
  // A folder cannot be renamed over the file an earlier load kept aside.
  fs::create_directories(settings() / "inside");
  write_file(beside("config.json.corrupt"), "older");
  Config loaded;
  EXPECT_EQ(load_capturing(loaded),
            "tavlo-whisper: config at " + settings().string() +
                " is unreadable (config io error: Is a directory); preserving it and using "
                "defaults\n"
                "tavlo-whisper: could not back up corrupt config: Not a directory\n");
  EXPECT_EQ(loaded, Config::defaults());
  EXPECT_TRUE(fs::is_directory(settings()));
  EXPECT_EQ(read_file(beside("config.json.corrupt")), "older");
}

TEST_F(SettingsFile, UnreadablePathWithoutMetadataPrintsOnlyTheFirstLine) {
  write_file(dir_.path() / "plain", "x");
  const fs::path path = dir_.path() / "plain" / "config.json";
  CaptureStderr();
  const Config loaded = Config::load_or_default_from(path);
  EXPECT_EQ(GetCapturedStderr(), "tavlo-whisper: config at " + path.string() +
                                     " is unreadable (config io error: Not a directory); "
                                     "preserving it and using defaults\n");
  EXPECT_EQ(loaded, Config::defaults());
}

}  // namespace
}  // namespace tw::config
