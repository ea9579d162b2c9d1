// open_history_store: the file under the data folder, the in-memory fallback and the
// pruning at opening.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <sqlite3.h>

#include "config/config.h"
#include "fixture.h"

namespace tw::history::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct Opened {
  HistoryStore store;
  std::string stderr_text;
};

Opened open_with(std::optional<fs::path> data_dir, const ManualClock& clock,
                 uint32_t retention_days = 30) {
  config::ConfigState cfg;
  cfg.config.history.retention_days = retention_days;
  OpenSeams seams{[data_dir] { return data_dir; }, clock.clock()};
  CaptureStderr();
  HistoryStore store = open_history_store(cfg, seams);
  std::string text = GetCapturedStderr();
  EXPECT_TRUE(cfg.mu.try_lock()) << "the settings lock must be released";
  cfg.mu.unlock();
  return {std::move(store), text};
}

int64_t rows_in(HistoryStore& store) {
  auto items = store.list(std::nullopt, 1000);
  EXPECT_TRUE(items) << items.error();
  return items ? static_cast<int64_t>(items->size()) : -1;
}

TEST(OpenHistoryStore, CreatesMissingFoldersAndKeepsRowsAcrossOpenings) {
  TempDir tmp;
  const fs::path data = tmp.path() / "home" / ".local" / "share";
  ManualClock clock;
  {
    Opened first = open_with(data, clock);
    EXPECT_EQ(first.stderr_text, "");
    ASSERT_TRUE(first.store.insert("kept", "Kept.", "", 1, "en"));
  }
  const fs::path folder = data / "tavlo-whisper";
  ASSERT_TRUE(fs::is_regular_file(folder / "tavlo.db"));

  Opened second = open_with(data, clock);
  EXPECT_EQ(second.stderr_text, "");
  EXPECT_EQ(rows_in(second.store), 1);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// What was dictated is for the user alone, whatever the umask and whatever modes an
// earlier run left; the folders above ours are made as usual.
TEST(OpenHistoryStore, TheFolderAndTheDatabaseFilesAreTheUsersAlone) {
  TempDir tmp;
  const fs::path data = tmp.path() / "share";
  const fs::path folder = data / "tavlo-whisper", db = folder / "tavlo.db";
  ManualClock clock;
  const mode_t mask = umask(0);
  {
    Opened first = open_with(data, clock);
    EXPECT_EQ(first.stderr_text, "");
    ASSERT_TRUE(first.store.insert("private", "Private.", "", 1, "en"));
  }
  umask(mask);
  EXPECT_EQ(mode_of(data), 0777u) << "not ours to change";
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);

  // An earlier run's modes are tightened; the journal files SQLite makes take the file's.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(db.c_str(), 0644), 0);
  Opened second = open_with(data, clock);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u);
  sqlite3_close(other);
}

// Folder names that must stay plain file names although URI names are allowed.
TEST(OpenHistoryStore, FolderNamesThatLookLikeUrisAreFileNames) {
  TempDir tmp;
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.path());
  const std::pair<fs::path, fs::path> cases[] = {
      {tmp.path() / "with?mode=ro#frag", tmp.path() / "with?mode=ro#frag"},
      {tmp.path() / "file:abs?mode=memory", tmp.path() / "file:abs?mode=memory"},
      {"file:rel?mode=ro", tmp.path() / "file:rel?mode=ro"},
  };
  ManualClock clock;
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given);
    Opened opened = open_with(given, clock);
    EXPECT_EQ(opened.stderr_text, "");
    ASSERT_TRUE(opened.store.insert("x", "x", "", 0, ""));
    EXPECT_TRUE(fs::is_regular_file(expected / "tavlo-whisper" / "tavlo.db"));
  }
  fs::current_path(cwd);
}

struct Fallback {
  const char* name;
  // Prepares the temp folder; gives the data folder to use (nothing: no data folder).
  std::optional<fs::path> (*setup)(const fs::path& tmp);
  const char* reason;
};

void PrintTo(const Fallback& c, std::ostream* os) { *os << c.name; }

const Fallback kFallbacks[] = {
    {"NoDataFolder", [](const fs::path&) { return std::optional<fs::path>(); },
     "no platform data directory"},
    {"DataFolderIsAFile",
     [](const fs::path& tmp) {
       std::ofstream(tmp / "data") << "plain file";
       return std::optional<fs::path>(tmp / "data");
     },
     "Not a directory"},
    {"FolderInPlaceOfTheFile",
     [](const fs::path& tmp) {
       fs::create_directories(tmp / "data" / "tavlo-whisper" / "tavlo.db");
       return std::optional<fs::path>(tmp / "data");
     },
     "cannot open history db: unable to open database file"},
    {"FileIsNotADatabase",
     [](const fs::path& tmp) {
       fs::create_directories(tmp / "data" / "tavlo-whisper");
       std::ofstream out(tmp / "data" / "tavlo-whisper" / "tavlo.db", std::ios::binary);
       for (int i = 0; i < 200; ++i) out << "notes of another program, line " << i << "\n";
       return std::optional<fs::path>(tmp / "data");
     },
     "history schema init failed: file is not a database"},
};

class FallbackTest : public ::testing::TestWithParam<Fallback> {};

TEST_P(FallbackTest, UsesMemoryWithOneLineAndLeavesTheFileAlone) {
  TempDir tmp;
  auto data = GetParam().setup(tmp.path());
  const fs::path file = data.value_or(tmp.path()) / "tavlo-whisper" / "tavlo.db";
  const std::string before = fs::is_regular_file(file) ? read_file(file) : "";
  ManualClock clock;

  Opened opened = open_with(data, clock);
  EXPECT_EQ(opened.stderr_text, std::string("tavlo-whisper: history db unavailable (") +
                                    GetParam().reason + "); using in-memory\n");
  auto id = opened.store.insert("in memory", "In memory.", "", 3, "en");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(rows_in(opened.store), 1);
  if (fs::is_regular_file(file)) {
    EXPECT_EQ(read_file(file), before);
  }
  EXPECT_FALSE(fs::exists(file.string() + "-journal"));

  // Nothing outlives the store: a second fallback starts empty.
  Opened again = open_with(data, clock);
  EXPECT_EQ(rows_in(again.store), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FallbackTest, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds an exclusive lock on the database through a connection of its own, as another
// program would, for `hold`; the constructor returns once the lock is taken.
class HeldLock {
 public:
  HeldLock(const fs::path& file, std::chrono::milliseconds hold) {
    std::promise<void> taken;
    auto locked = taken.get_future();
    thread_ = std::thread([file, hold, taken = std::move(taken)]() mutable {
      sqlite3* db = open_raw(file);
      EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
      taken.set_value();
      std::this_thread::sleep_for(hold);
      EXPECT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    });
    locked.wait();
  }
  ~HeldLock() { thread_.join(); }

 private:
  std::thread thread_;
};

// Like HeldLock, but held until the object goes: a lock held longer than any wait.
class LockUntilReleased {
 public:
  explicit LockUntilReleased(const fs::path& file) {
    std::promise<void> taken;
    auto locked = taken.get_future();
    thread_ = std::thread([file, taken = std::move(taken), release = release_.get_future()]() mutable {
      sqlite3* db = open_raw(file);
      EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
      taken.set_value();
      release.wait();
      EXPECT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    });
    locked.wait();
  }
  ~LockUntilReleased() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

int64_t rows_in_file(const fs::path& file) {
  ManualClock clock;
  HistoryStore store = store_on(file, clock);
  return rows_in(store);
}

TEST(OpenHistoryStore, ABriefLockAtOpeningIsWaitedOut) {
  TempDir tmp;
  const fs::path file = tmp / "tavlo-whisper" / "tavlo.db";
  ManualClock clock;
  {
    Opened first = open_with(tmp.path(), clock);
    ASSERT_TRUE(first.store.insert("saved", "Saved.", "", 1, "en"));
  }
  Opened opened = [&] {
    HeldLock lock(file, std::chrono::seconds(1));
    return open_with(tmp.path(), clock);
  }();
  EXPECT_EQ(opened.stderr_text, "");
  EXPECT_EQ(rows_in(opened.store), 1) << "the saved rows must stay visible";
  ASSERT_TRUE(opened.store.insert("new", "New.", "", 1, "en"));
  EXPECT_EQ(rows_in_file(file), 2) << "the new row must land in the file";
}

TEST(OpenHistoryStore, ABriefLockDuringTheSessionIsWaitedOut) {
  TempDir tmp;
  const fs::path file = tmp / "tavlo-whisper" / "tavlo.db";
  ManualClock clock;
  Opened opened = open_with(tmp.path(), clock);
  {
    HeldLock lock(file, std::chrono::seconds(1));
    auto id = opened.store.insert("during a lock", "During a lock.", "", 1, "en");
    ASSERT_TRUE(id) << id.error();
  }
  {
    HeldLock lock(file, std::chrono::seconds(1));
    EXPECT_EQ(rows_in(opened.store), 1);
  }
  EXPECT_EQ(rows_in_file(file), 1);
}

// The raw texts of the file's rows, oldest first, read as another program would.
std::vector<std::string> raws_in_file(const fs::path& file) {
  ManualClock clock;
  HistoryStore store = store_on(file, clock);
  auto items = store.list(std::nullopt, 1000);
  EXPECT_TRUE(items) << items.error();
  std::vector<std::string> out;
  if (items) {
    for (auto it = items->rbegin(); it != items->rend(); ++it) out.push_back(it->raw_transcript);
  }
  return out;
}

// While it lives, no file of this process may grow past `bytes`: writes beyond fail as on
// a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lower{bytes, saved_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(OpenHistoryStore, RowsThatCouldNotBeWrittenAreWrittenWithTheNextInsert) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path& file)> trouble;  // ends when released
  };
  const Case cases[] = {
      {"a lock held past the busy timeout",
       [](const fs::path& file) { return std::make_shared<LockUntilReleased>(file); }},
      {"a full disk", [](const fs::path& file) { return std::make_shared<FileSizeLimit>(fs::file_size(file)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path file = tmp / "tavlo-whisper" / "tavlo.db";
    ManualClock clock;
    Opened opened = open_with(tmp.path(), clock);
    ASSERT_TRUE(opened.store.insert("before", "Before.", "", 1, "en"));
    {
      auto trouble = c.trouble(file);
      auto r = opened.store.insert("kept", std::string(20000, 'x'), "", 1, "en");
      ASSERT_FALSE(r) << "the trouble did not stop the insert";
      EXPECT_THAT(r.error(), ::testing::StartsWith("history insert failed: "));
    }
    auto after = opened.store.insert("after", "After.", "", 1, "en");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(raws_in_file(file), (std::vector<std::string>{"before", "kept", "after"}));
  }
}

TEST(OpenHistoryStore, KeptRowsAreBoundedOldestDroppedFirstWithALine) {
  TempDir tmp;
  const fs::path file = tmp / "tavlo-whisper" / "tavlo.db";
  ManualClock clock;
  Opened opened = open_with(tmp.path(), clock);
  std::string lines;
  {
    FileSizeLimit full(fs::file_size(file));
    CaptureStderr();
    for (int i = 0; i < 302; ++i) ASSERT_FALSE(opened.store.insert("row " + std::to_string(i), std::string(5000, 'x'), "", 1, "en"));
    lines = GetCapturedStderr();
  }
  EXPECT_EQ(lines,
            "tavlo-whisper: history: 300 rows are waiting to be written; the oldest is dropped\n"
            "tavlo-whisper: history: 300 rows are waiting to be written; the oldest is dropped\n");
  ASSERT_TRUE(opened.store.insert("last", "Last.", "", 1, "en"));
  auto raws = raws_in_file(file);
  ASSERT_EQ(raws.size(), 301u);
  EXPECT_EQ(raws.front(), "row 2");
  EXPECT_EQ(raws.back(), "last");
}

TEST(OpenHistoryStore, AStartOnALockedFileMovesItsRowsIntoTheFileOnceItOpens) {
  TempDir tmp;
  const fs::path file = tmp / "tavlo-whisper" / "tavlo.db";
  ManualClock clock;
  {
    Opened first = open_with(tmp.path(), clock);
    ASSERT_TRUE(first.store.insert("saved", "Saved.", "", 1, "en"));
  }
  // Held past the opening's wait and the first insert's retry.
  std::optional<LockUntilReleased> lock(std::in_place, file);
  Opened opened = open_with(tmp.path(), clock);
  EXPECT_EQ(opened.stderr_text,
            "tavlo-whisper: history db unavailable (history schema init failed: database is locked); using in-memory\n");
  ASSERT_TRUE(opened.store.insert("while locked", "While locked.", "", 1, "en"));
  EXPECT_EQ(rows_in(opened.store), 1);
  lock.reset();
  ASSERT_TRUE(opened.store.insert("after", "After.", "", 1, "en"));
  EXPECT_EQ(raws_in_file(file), (std::vector<std::string>{"saved", "while locked", "after"}));
  EXPECT_EQ(rows_in(opened.store), 3) << "the store serves from the file now";
}

TEST(OpenHistoryStoreDeathTest, NoMemoryDatabaseEndsStartUpWithAnUnprefixedMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ManualClock clock;
  EXPECT_DEATH(
      {
        sqlite3_hard_heap_limit64(1);  // every allocation of the library fails from here
        config::ConfigState cfg;
        (void)open_history_store(cfg, OpenSeams{[] { return std::optional<fs::path>(); }, clock.clock()});
      },
      "^tavlo-whisper: history db unavailable \\(no platform data directory\\); using in-memory\n"
      "in-memory sqlite: ");
}

TEST(OpenHistoryStore, PrunesByTheConfiguredDaysEvenWithHistoryOff) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data";
  ManualClock clock;
  const int64_t now = clock.now();
  {
    Opened setup = open_with(data, clock);
    clock.set(now - 7 * 86400 - 1);
    ASSERT_TRUE(setup.store.insert("too old", "", "", 0, ""));
    clock.set(now - 7 * 86400);
    ASSERT_TRUE(setup.store.insert("just kept", "", "", 0, ""));
  }
  clock.set(now);
  config::ConfigState cfg;
  cfg.config.history.enabled = false;
  cfg.config.history.retention_days = 7;
  HistoryStore store = open_history_store(cfg, {[data] { return data; }, clock.clock()});
  auto items = store.list(std::nullopt, 10);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].raw_transcript, "just kept");
}

TEST(OpenHistoryStore, FailedPruneIsReportedAndTheStoreServes) {
  TempDir tmp;
  ManualClock clock;
  clock.set_broken(true);
  Opened opened = open_with(tmp.path(), clock);
  EXPECT_EQ(opened.stderr_text, "tavlo-whisper: history prune failed: clock went backwards\n");
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "tavlo-whisper" / "tavlo.db"));
  EXPECT_EQ(rows_in(opened.store), 0);
}

}  // namespace
}  // namespace tw::history::testing
