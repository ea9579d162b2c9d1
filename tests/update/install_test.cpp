// The updater against an update endpoint on 127.0.0.1: what the check offers, what an
// install refuses (nothing of it reaches the installed folder), an install that is
// stopped after each of its steps, and a verified package that replaces the installed
// folder and runs. Packages are signed by the real minisign and packed by the real tar.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/format.h"
#include "fakes/temp_dir.h"
#include "fakes/test_ca.h"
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
    return {.endpoint = server.url("/latest.json"), .pubkey = maker.setting(), .current_version = "0.1.11",
            .limits = limits};
  }
  Result<Installed> install_into(const InstallOptions& options = {}) {
    InstallOptions o = options;
    o.folder = installed;
    return install(settings(), o);
  }
  // Repacks the new version after `change` altered its folder, and offers it signed.
  void repack(const std::function<void(const fs::path&)>& change) {
    change(dir / "new");
    fs::remove(package);
    pack(dir / "new", package);
    server.set_package(read_file(package));
    offer_signed();
  }
  std::string runs() { return run_ok((installed / "tavlo-whisper").string(), {}); }

  // The folder byte for byte as before, runnable, and nothing of the attempt beside it.
  void expect_untouched(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(snapshot(installed), before);
    EXPECT_EQ(names_in(installed.parent_path()), std::vector<std::string>{"tavlo-whisper"});
    EXPECT_EQ(runs(), "old\n");
  }
  // The new version in place, and beside it only the old one, kept for the restart.
  void expect_new_with_old_beside(const Installed& done) {
    EXPECT_EQ(done.program, installed / "tavlo-whisper");
    EXPECT_EQ(runs(), "new\n");
    EXPECT_EQ(run_ok((done.previous / "tavlo-whisper").string(), {}), "old\n");
    EXPECT_EQ(names_in(installed.parent_path()),
              (std::vector<std::string>{done.previous.filename().string(), "tavlo-whisper"}));
  }

  Limits limits;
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
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(snapshot(installed), expected);
    expect_new_with_old_beside(*done);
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
  ASSERT_TRUE(extract(package_file, staging->path(), Limits{}.unpacked_bytes).has_value());
  EXPECT_EQ(signed_version(signature->trusted_comment), "0.1.11") << signature->trusted_comment;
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

namespace tw::update {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Zeros in pieces of `piece` bytes, `gap` apart, up to `total` (announced as the body's
// length or sent chunked); what the client took is counted in `sent`.
UpdateServer::Handler zeros(std::uint64_t total, std::size_t piece, std::chrono::milliseconds gap, bool announce,
                            std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  return [=](const httplib::Request&, httplib::Response& res) {
    auto provide = [=](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= total) return false;
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      const std::string bytes(std::min<std::uint64_t>(piece, total - offset), '\0');
      if (!sink.write(bytes.data(), bytes.size())) return false;
      *sent += bytes.size();
      return true;
    };
    if (announce)
      res.set_content_provider(total, "application/octet-stream",
                               [=](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    else
      res.set_chunked_content_provider("application/octet-stream", provide);
  };
}

constexpr std::uint64_t kTenGiB = std::uint64_t{10} << 30;

// What the endpoint sends past a limit of ours is refused with its text, the transfer
// stopped near the limit (never the whole offer), and nothing of it stays on disk.
TEST_F(Updater, AnswersPastTheirLimitsAreRefusedAndStoppedNearTheLimit) {
  struct Case {
    std::string name;
    std::function<void(std::shared_ptr<std::atomic<std::uint64_t>>)> arrange;
    std::string error;
    std::uint64_t at_most_sent = 0;  // zero: not streamed
  };
  const std::uint64_t small = 1 << 20;
  const std::string notes_65k(65 * 1024, 'n');
  const std::vector<Case> cases{
      {"a manifest of 10 GiB, chunked",
       [this](auto sent) { server.set_manifest_handler(zeros(kTenGiB, 64 << 10, 0ms, false, sent)); },
       "the update manifest is larger than 1 MiB, the most this program accepts", 64 << 20},
      {"a manifest announcing 10 GiB",
       [this](auto sent) { server.set_manifest_handler(zeros(kTenGiB, 64 << 10, 0ms, true, sent)); },
       "the update manifest is larger than 1 MiB, the most this program accepts", 64 << 20},
      {"65 KiB of notes",
       [&, this](auto) {
         offer("0.2.0", sign(maker, package), notes_65k);
       },
       "the update's release notes are longer than 64 KiB, the most this program accepts"},
      {"a package announcing 10 GiB",
       [this](auto sent) {
         offer_signed();
         server.set_package_handler(zeros(kTenGiB, 64 << 10, 0ms, true, sent));
       },
       "the update package is larger than 512 MiB, the most this program accepts", 64 << 20},
      {"a chunked package of 10 GiB past a limit of 1 MiB",
       [&, this](auto sent) {
         limits.package_bytes = small;
         offer_signed();
         server.set_package_handler(zeros(kTenGiB, 64 << 10, 0ms, false, sent));
       },
       "the update package is larger than 1 MiB, the most this program accepts", small + (64 << 20)},
      {"the legacy signature past its limit",
       [this](auto) {
         limits.legacy_signature_bytes = 100;
         offer("0.2.0", sign(maker, package, /*legacy=*/true));
       },
       "the update package is larger than 100 bytes and signed with the legacy Ed algorithm, which is refused at that size"},
      {"a tar bomb",
       [&, this](auto) {
         limits.unpacked_bytes = small;
         repack([](const fs::path& d) { write_file(d / "models" / "zeros.bin", std::string(4 * (1 << 20), '\0')); });
       },
       "the update package unpacks to more than 1 MiB, the most this program accepts"},
  };
  const auto before = snapshot(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    limits = Limits{};
    make_layout(dir / "new", "new");
    fs::remove_all(dir / "new" / "models" / "zeros.bin");
    pack(dir / "new", package);
    server.set_package(read_file(package));
    server.set_manifest_handler({});
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    c.arrange(sent);
    auto done = install_into();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), c.error);
    if (c.at_most_sent) {
      // The server may still be writing into the closed connection; wait for it to notice.
      std::this_thread::sleep_for(100ms);
      EXPECT_LT(sent->load(), c.at_most_sent);
    }
    expect_untouched(before);
  }
}

TEST_F(Updater, ASlowOrEndlessDownloadIsGivenUp) {
  struct Case {
    std::string name;
    std::size_t piece;
    std::chrono::milliseconds gap;
    std::string error;
  };
  limits.low_speed_window = 1s;
  limits.download_deadline = 2500ms;
  const std::vector<Case> cases{
      {"one byte every 100 ms", 1, 100ms, "the update download was slower than 1 KiB/s for 1 s"},
      {"fast enough but never ending", 8 << 10, 20ms, "the update download did not finish within 2500 ms"}};
  offer_signed();
  const auto before = snapshot(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_package_handler(zeros(kTenGiB, c.piece, c.gap, false, std::make_shared<std::atomic<std::uint64_t>>()));
    const auto start = std::chrono::steady_clock::now();
    auto done = install_into();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "given up long before the test's timeout";
    expect_untouched(before);
  }
}

// The signature covers the package's bytes and its trusted comment; only the comment ties
// the package to the version the manifest offers.
TEST_F(Updater, APackageIsInstalledOnlyForTheVersionItsSignatureNames) {
  const auto before = snapshot(installed);
  struct Case {
    std::string name;
    std::optional<std::string_view> signed_for;
  };
  const std::vector<Case> cases{{"an older release offered as 9.9.9", "0.1.5"},
                                {"a signature naming no version", std::nullopt},
                                {"a longer version", "9.9.9.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("9.9.9", sign(maker, package, false, c.signed_for));
    auto done = install_into();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "the update package is not signed for the offered version 9.9.9");
    expect_untouched(before);
  }
  offer("9.9.9", sign(maker, package, false, "9.9.9"));
  auto done = install_into();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(runs(), "new\n");
}

TEST_F(Updater, ConcurrentInstallsRunOneAtATime) {
  offer_signed();
  const std::string bytes = read_file(package);
  server.set_package_handler([bytes](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1s);
    res.set_content(bytes, "application/octet-stream");
  });
  Result<Installed> results[] = {Failure("not run"), Failure("not run"), Failure("not run")};
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = install_into(); });
  for (auto& t : threads) t.join();
  int installed_count = 0;
  for (const auto& r : results) {
    if (r) {
      ++installed_count;
      expect_new_with_old_beside(*r);
    } else {
      EXPECT_EQ(r.error(), "an update is already being installed");
    }
  }
  EXPECT_EQ(installed_count, 1);
}

// A run that ended during its download or unpacking (the user quit) left its files beside
// the installed folder: the next install removes them, but never those of an install that
// is still running.
TEST_F(Updater, LeftoversOfEndedAttemptsGoButARunningInstallsStay) {
  const fs::path beside = installed.parent_path();
  write_file(beside / ".tavlo-whisper-download-Ab12Cd", std::string(1 << 20, 'p'));
  write_file(beside / ".tavlo-whisper-staging-Xy34Zw" / "tavlo-whisper", "#!/bin/sh\necho half\n", true);
  write_file(beside / "other-program.conf", "not ours");
  offer_signed();
  const std::string bytes = read_file(package);
  std::atomic<bool> release{false};
  server.set_package_handler([&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(bytes.data(), bytes.size() / 2);
      while (!release) std::this_thread::sleep_for(10ms);
      sink.write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
      sink.done();
      return true;
    });
  });
  Result<Installed> done = Failure("not run");
  std::thread running([&] { done = install_into(); });
  auto downloading = [&] {
    for (const std::string& name : names_in(beside))
      if (name.starts_with(".tavlo-whisper-download-") && name != ".tavlo-whisper-download-Ab12Cd") return name;
    return std::string();
  };
  for (int i = 0; i < 1000 && downloading().empty(); ++i) std::this_thread::sleep_for(10ms);
  const std::string own = downloading();
  ASSERT_FALSE(own.empty()) << "the install never started its download";
  EXPECT_EQ(names_in(beside), (std::vector<std::string>{own, "other-program.conf", "tavlo-whisper"}))
      << "the stale ones went at the start of this install";
  // What a start does meanwhile: the folder is the running install's.
  auto lock = lock_beside(installed, false);
  EXPECT_FALSE(lock.has_value());
  release = true;
  running.join();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(runs(), "new\n");
  EXPECT_FALSE(fs::exists(beside / own));
}

// An install this user may not change (installed for all users by someone else): the
// check says so and offers nothing; the install refuses before downloading.
TEST_F(Updater, AnInstalledFolderThisUserMayNotChangeIsNotOffered) {
  offer_signed();
  fs::permissions(dir.path(), fs::perms(0755));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string expected = "this user may not change the folder Tavlo Vadader is installed in (" +
                               installed.parent_path().string() +
                               "), so it cannot update itself; update it the way it was installed (for example by "
                               "whoever installed it for all users)";
  auto as_expected = [&](const auto& result) { return result ? "offered" : result.error() == expected ? "as expected" : result.error().c_str(); };
  if (::geteuid() == 0) {
    EXPECT_EXIT(
        {
          const passwd* pw = ::getpwnam("nobody");
          if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) std::_Exit(2);
          auto checked = check(settings(), installed);
          auto done = install_into();
          std::fprintf(stderr, "check: %s\ninstall: %s\ndownloads: %zu\n", as_expected(checked),
                       as_expected(done), server.package_accepts().size());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "check: as expected\ninstall: as expected\ndownloads: 0");
  } else {
    fs::permissions(installed.parent_path(), fs::perms(0555));
    auto checked = check(settings(), installed);
    fs::permissions(installed.parent_path(), fs::perms(0755));
    ASSERT_FALSE(checked.has_value());
  }
  EXPECT_EQ(runs(), "old\n");
}

TEST_F(Updater, ANewProgramThatCannotBeExecutedLeavesTheOldVersionInPlace) {
  struct Case {
    std::string name, program;
    std::string reason;
  };
  const std::vector<Case> cases{{"not a program", "just text, no interpreter line\n", "Exec format error"},
                                {"a missing interpreter", "#!/nonexistent/sh\necho new\n", "No such file or directory"}};
  const auto before = snapshot(installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repack([&](const fs::path& d) { write_file(d / "tavlo-whisper", c.program, true); });
    auto done = install_into();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "the new version's program cannot be executed, so the old version stays: " + c.reason);
    expect_untouched(before);
  }
}

TEST_F(Updater, UnpackedModesLoseSetIdStickyAndGroupOrOtherWrite) {
  repack([](const fs::path& d) {
    fs::permissions(d, fs::perms(0777));
    ASSERT_EQ(::chmod((d / "tavlo-whisper").c_str(), 06777), 0);
    ASSERT_EQ(::chmod((d / "models").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((d / "models" / "model.bin").c_str(), 0666), 0);
  });
  auto done = install_into();
  ASSERT_TRUE(done.has_value()) << done.error();
  auto mode = [](const fs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(installed), 0755u);
  EXPECT_EQ(mode(installed / "tavlo-whisper"), 0755u);
  EXPECT_EQ(mode(installed / "models"), 0755u);
  EXPECT_EQ(mode(installed / "models" / "model.bin"), 0644u);
  EXPECT_EQ(runs(), "new\n");
}

// A hook that throws stands for any throw inside the updater (an allocation that fails).
TEST_F(Updater, NothingThrownInsideLeavesTheUpdater) {
  offer_signed();
  const auto before = snapshot(installed);
  for (Step at : {Step::Downloaded, Step::Extracted}) {
    Result<Installed> done = Failure("not run");
    EXPECT_NO_THROW(done = install_into({.folder = {}, .after_step = [&](Step step) -> Result<void> {
      if (step == at) throw std::bad_alloc();
      return {};
    }}));
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "the update ran out of memory");
    expect_untouched(before);
  }
}


// An update endpoint over https whose manifest or package is redirected: followed to
// another https server, never to plain http, whose server then sees no request at all.
TEST_F(Updater, OverHttpsTheManifestAndThePackageAreFetchedOnlyOverHttps) {
  const tw::testing::TestCa ca{dir / "ca"};
  UpdateServer secure{ca.cert_file, ca.key_file};
  UpdateServer mirror{ca.cert_file, ca.key_file};
  offer_signed();  // the plain server offers the release in full, should anyone ask it
  const std::string signature = base64(sign(maker, package));
  auto to = [](std::string url) {
    return [url](const httplib::Request&, httplib::Response& res) { res.set_redirect(url); };
  };
  const std::string kRefused = "Unsupported protocol: the server redirected to an address that is not https";
  const std::string kUntrusted =
      "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: unable to get local issuer certificate";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string ca_file;
    std::string check_error, install_error;  // empty: offered, installed
  };
  const std::vector<Case> cases{
      {"the manifest redirected to http",
       [&] { secure.set_manifest_handler(to(server.url("/latest.json"))); }, ca.ca_file, kRefused,
       kRefused},
      {"the package redirected to http",
       [&] {
         secure.set_manifest(manifest("0.2.0", {}, secure.url("/package.tar.gz"), signature));
         secure.set_package_handler(to(server.url("/package.tar.gz")));
       },
       ca.ca_file, "", kRefused},
      {"an endpoint the system's authorities do not vouch for",
       [&] { secure.set_manifest(manifest("0.2.0", {}, secure.url("/package.tar.gz"), signature)); }, "",
       kUntrusted, kUntrusted},
      {"both redirected to https",
       [&] {
         secure.set_manifest_handler(to(mirror.url("/latest.json")));
         mirror.set_manifest(manifest("0.2.0", {}, secure.url("/package.tar.gz"), signature));
         secure.set_package_handler(to(mirror.url("/package.tar.gz")));
         mirror.set_package(read_file(package));
       },
       ca.ca_file, "", ""},
  };
  const auto before = snapshot(installed);
  auto failure = [](const auto& result) { return result ? std::string() : result.error(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_layout(installed, "old");  // each case on its own, even after one that installed
    c.arrange();
    const std::size_t plain_requests = server.requests();
    Settings s = settings();
    s.endpoint = secure.url("/latest.json");
    s.ca_file = c.ca_file;
    auto checked = check(s);
    EXPECT_EQ(failure(checked), c.check_error);
    if (c.check_error.empty()) {
      EXPECT_TRUE(checked && checked->has_value()) << "0.2.0 is offered";
    }
    auto done = install(s, {.folder = installed, .after_step = {}});
    EXPECT_EQ(failure(done), c.install_error);
    EXPECT_EQ(server.requests(), plain_requests) << "nothing goes to the plain server";
    if (!c.install_error.empty()) {
      expect_untouched(before);
      continue;
    }
    EXPECT_EQ(runs(), "new\n");
    EXPECT_EQ(mirror.package_accepts(), std::vector<std::string>{"application/octet-stream"});
  }
}

}  // namespace
}  // namespace tw::update
