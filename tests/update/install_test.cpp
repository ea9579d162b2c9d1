// The updater against an update endpoint on 127.0.0.1: what the check offers, what an
// install refuses (nothing of it reaches the installed folder), an install that is
// stopped after each of its steps, and a verified package that replaces the installed
// folder and runs. Packages are signed by the real minisign and packed by the real tar.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format.h"
#include "fakes/temp_dir.h"
#include "platform/process.h"
#include "update/install.h"
#include "update/install_release.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/updater.h"
#include "update/updater_settings.h"

namespace tw::update {
namespace {

using namespace testing;
using tw::testing::TempDir;

class Updater : public ::testing::Test {
 protected:
  Updater() {
    make_layout(installed, "old");
    make_layout(dir / "new", "new");
    pack(dir / "new", package);
    server.set_package(read_file(package));
  }

  // The endpoint offers `version` of the package, signed as given.
  void offer(std::string_view version, const std::string& sig_text, std::optional<std::string_view> notes = {}) {
    server.set_manifest(manifest(version, notes, server.url("/package.tar.gz"), base64(sig_text)));
  }
  void offer_signed(std::string_view version = "0.2.0") { offer(version, sign(maker, package)); }

  Settings settings() const {
    return {.endpoint = server.url("/latest.json"), .pubkey = maker.setting(), .current_version = "0.1.11"};
  }
  Result<fs::path> install_into(const InstallOptions& options = {}) {
    InstallOptions o = options;
    o.folder = installed;
    return install(settings(), o);
  }
  std::string runs() { return run_ok((installed / "tavlo-whisper").string(), {}); }

  // The folder byte for byte as before, runnable, and nothing of the attempt beside it.
  void expect_untouched(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(snapshot(installed), before);
    EXPECT_EQ(names_in(installed.parent_path()), std::vector<std::string>{"tavlo-whisper"});
    EXPECT_EQ(runs(), "old\n");
  }

  TempDir dir{"tw-update"};
  fs::path installed = dir / "prefix" / "lib" / "tavlo-whisper";
  fs::path package = dir / "package.tar.gz";
  KeyPair maker = make_key_pair(dir.path(), "maker");
  UpdateServer server;
};

TEST_F(Updater, CheckOffersOnlyANewerVersionWithItsNotes) {
  struct Case {
    std::string version;
    std::optional<std::string_view> notes;
    bool offered;
  };
  const std::vector<Case> cases{{"0.1.11", "same", false},  {"0.1.10", "older", false},
                                {"0.1.12-rc.1", {}, true},  {"0.2.0", "Faster start", true},
                                {"v1.0.0", {}, true},       {"0.1.11+build.7", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    offer(c.version, sign(maker, package), c.notes);
    auto checked = check(settings());
    ASSERT_TRUE(checked.has_value()) << checked.error();
    ASSERT_EQ(checked->has_value(), c.offered);
    if (!c.offered) continue;
    EXPECT_EQ((*checked)->version, c.version);
    EXPECT_EQ((*checked)->current_version, "0.1.11");
    EXPECT_EQ((*checked)->notes, c.notes ? std::optional<std::string>(*c.notes) : std::nullopt);
  }
}

TEST_F(Updater, AnEndpointThatFailsOrAnswersGarbageFailsCheckAndInstall) {
  struct Case {
    std::string name, body;
    int status;
    std::string error;  // empty: any text
  };
  const std::vector<Case> cases{
      {"server error", "{}", 500, "update endpoint did not respond with a successful status code"},
      {"not found", "", 404, "update endpoint did not respond with a successful status code"},
      {"not json", "<html>hello</html>", 200, ""},
      {"no platforms", R"({"version": "0.2.0"})", 200, ""},
      {"unreadable version", manifest("two", {}, "http://x/p", "AAAA"), 200, ""}};
  const auto before = snapshot(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_manifest(c.body, c.status);
    auto checked = check(settings());
    ASSERT_FALSE(checked.has_value());
    EXPECT_FALSE(checked.error().empty());
    if (!c.error.empty()) {
      EXPECT_EQ(checked.error(), c.error);
    }
    auto installed_now = install_into();
    ASSERT_FALSE(installed_now.has_value());
    EXPECT_EQ(installed_now.error(), checked.error());
  }
  expect_untouched(before);
}

TEST_F(Updater, AnEndpointNobodyAnswersIsAFailure) {
  Settings s = settings();
  { UpdateServer gone; s.endpoint = gone.url("/latest.json"); }
  auto checked = check(s);
  ASSERT_FALSE(checked.has_value());
  EXPECT_FALSE(checked.error().empty());
}

TEST_F(Updater, NothingNewerMeansNoUpdateAvailable) {
  offer("0.1.11", sign(maker, package));
  const auto before = snapshot(installed);
  auto done = install_into();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "no update available");
  EXPECT_TRUE(server.package_accepts().empty()) << "nothing to download";
  expect_untouched(before);
}

TEST_F(Updater, AnUnsuccessfulDownloadNamesItsStatus) {
  offer_signed();
  const auto before = snapshot(installed);
  for (int status : {404, 500}) {
    server.set_package("missing", status);
    auto done = install_into();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), format("Download request failed with status: {}", status));
  }
  EXPECT_EQ(server.package_accepts(), (std::vector<std::string>{"application/octet-stream", "application/octet-stream"}));
  expect_untouched(before);
}

// A package that does not carry the maker's valid signature never gets unpacked.
TEST_F(Updater, APackageWithoutTheMakersSignatureIsNeverInstalled) {
  const std::string good = sign(maker, package);
  const KeyPair other = make_key_pair(dir.path(), "other");
  std::string changed_comment = good;
  changed_comment.replace(changed_comment.find("trusted comment: ") + 17, 9, "timestamp");
  changed_comment.replace(changed_comment.find("timestamp:") + 10, 1, "9");
  std::string tampered = read_file(package);
  tampered[tampered.size() / 2] ^= 0x01;

  struct Case {
    std::string name, sig_text, package_bytes, pubkey;
  };
  const std::vector<Case> cases{
      {"one byte of the package changed", good, tampered, maker.setting()},
      {"signed with another key", sign(other, package), read_file(package), maker.setting()},
      {"trusted comment changed", changed_comment, read_file(package), maker.setting()},
      {"signature file truncated", good.substr(0, good.size() / 2), read_file(package), maker.setting()},
      {"no public key in the build", good, read_file(package), ""},
      {"unreadable public key", good, read_file(package), "bm90IGEga2V5"}};
  const auto before = snapshot(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("0.2.0", c.sig_text);
    server.set_package(c.package_bytes);
    Settings s = settings();
    s.pubkey = c.pubkey;
    auto done = install(s, {.folder = installed, .after_step = {}});
    ASSERT_FALSE(done.has_value());
    EXPECT_FALSE(done.error().empty());
    expect_untouched(before);
  }
}

TEST_F(Updater, AManifestWithoutThisPlatformOffersNothingToInstall) {
  server.set_manifest(R"({"version": "0.2.0", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})");
  const auto before = snapshot(installed);
  auto done = install_into();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "the update offers no package for linux-x86_64");
  expect_untouched(before);
}

// Signed packages whose contents must still not be unpacked or installed.
TEST_F(Updater, ASignedPackageWithUnsafeOrMissingContentsIsRefused) {
  const fs::path src = dir / "odd";
  write_file(src / "inner" / "tavlo-whisper", "#!/bin/sh\necho odd\n", true);
  write_file(dir / "outside.txt", "the maker's file outside");
  fs::create_symlink("/etc/passwd", src / "inner" / "link");
  struct Case {
    std::string name;
    std::vector<std::string> tar_args;
  };
  const std::vector<Case> cases{
      {"member stepping out", {"-C", (src / "inner").string(), "-P", "-czf", package.string(), "../../outside.txt", "./tavlo-whisper"}},
      {"absolute member", {"-P", "-czf", package.string(), (dir / "outside.txt").string()}},
      {"symbolic link", {"-C", (src / "inner").string(), "-czf", package.string(), "."}},
      {"no program", {"-C", (dir / "new" / "models").string(), "-czf", package.string(), "."}}};
  const auto before = snapshot(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(package);
    run_ok("tar", c.tar_args);
    server.set_package(read_file(package));
    offer_signed();
    auto done = install_into();
    ASSERT_FALSE(done.has_value());
    EXPECT_FALSE(done.error().empty());
    expect_untouched(before);
    EXPECT_EQ(read_file(dir / "outside.txt"), "the maker's file outside");
  }
}

TEST_F(Updater, AnInstallStoppedAfterAnyStepLeavesTheOldVersion) {
  offer_signed();
  const auto before = snapshot(installed);
  for (Step stop : {Step::Downloaded, Step::Verified, Step::Extracted, Step::Checked, Step::Swapped}) {
    SCOPED_TRACE(static_cast<int>(stop));
    std::vector<Step> seen;
    auto done = install_into({.folder = {}, .after_step = [&](Step step) -> Result<void> {
      seen.push_back(step);
      if (step == stop) return Failure("stopped here");
      return {};
    }});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "stopped here");
    EXPECT_EQ(seen.back(), stop);
    expect_untouched(before);
  }
}

TEST_F(Updater, AVerifiedPackageReplacesTheInstalledFolderInBothAlgorithms) {
  const auto expected = snapshot(dir / "new");
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    make_layout(installed, "old");
    offer("0.2.0", sign(maker, package, legacy));
    std::vector<Step> seen;
    auto done = install_into({.folder = {}, .after_step = [&](Step step) -> Result<void> {
      seen.push_back(step);
      return {};
    }});
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(*done, installed / "tavlo-whisper");
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(snapshot(installed), expected);
    EXPECT_EQ(runs(), "new\n");
    EXPECT_EQ(names_in(installed.parent_path()), std::vector<std::string>{"tavlo-whisper"});
  }
}

// The release script's manifest as the updater reads it, its package verified with the key.
TEST_F(Updater, TheReleaseScriptWritesAManifestAndASignatureTheUpdaterAccepts) {
  const std::string script = TW_SOURCE_DIR "/scripts/package";
  const fs::path out = dir / "out";
  run_ok(script, {"--layout", (dir / "new").string(), "--key", maker.sec.string(), "--url", "https://host/p.tar.gz",
                  "--out", out.string()});
  auto read = read_manifest(read_file(out / "latest.json"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->version, "0.1.11") << "the project's version by default";
  EXPECT_EQ(read->notes, std::nullopt);
  EXPECT_FALSE(read->pub_date.empty());
  ASSERT_EQ(read->platforms.count("linux-x86_64"), 1u);
  const PlatformEntry& entry = read->platforms.at("linux-x86_64");
  EXPECT_EQ(entry.url, "https://host/p.tar.gz");
  auto key = read_public_key_setting(maker.setting());
  auto signature = read_signature_setting(entry.signature);
  ASSERT_TRUE(key && signature);
  const fs::path package_file = out / "tavlo-whisper-0.1.11-linux-x86_64.tar.gz";
  EXPECT_TRUE(verify_file(*key, *signature, package_file).has_value());
  auto staging = make_staging(installed);
  ASSERT_TRUE(staging.has_value());
  ASSERT_TRUE(extract(package_file, staging->path()).has_value());
  EXPECT_EQ(snapshot(staging->path()), snapshot(dir / "new"));

  auto no_key = proc::run({.program = script, .args = {"--layout", (dir / "new").string(), "--url", "u"},
                           .env = {{"TW_RELEASE_KEY", std::nullopt}}});
  ASSERT_TRUE(no_key.has_value());
  EXPECT_FALSE(no_key->status.success());
}

TEST(UpdaterSettings, TheBuildsOwnKeyIsAMinisignPublicKey) {
  EXPECT_EQ(built_in_pubkey().size(), 152u);
  auto key = read_public_key_setting(built_in_pubkey());
  EXPECT_TRUE(key.has_value()) << key.error();
  EXPECT_TRUE(built_in_endpoint().ends_with("/latest.json"));
}

TEST(UpdaterLayout, AProgramOutsideAnInstalledFolderCannotUpdateItself) {
  auto folder = installed_folder();
  ASSERT_FALSE(folder.has_value()) << *folder;
  EXPECT_EQ(folder.error(), "this copy of Tavlo Vadader does not run from an installed folder and cannot update itself");
}

}  // namespace
}  // namespace tw::update
