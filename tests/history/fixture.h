#pragma once
// Helpers of the history tests: temporary folders, a settable clock, and stores on
// real database files.

#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "history/history.h"
#include "platform/paths.h"

namespace tw::history::testing {

namespace fs = std::filesystem;

using tw::testing::TempDir;

// Starts at a fixed time; tests move it or make it fail.
class ManualClock {
 public:
  void set(int64_t seconds) { state_->now = seconds; }
  int64_t now() const { return state_->now; }
  void set_broken(bool broken) { state_->broken = broken; }
  Clock clock() const {
    return [s = state_]() -> Result<int64_t> {
      if (s->broken) return fail("clock went backwards");
      return s->now.load();
    };
  }

 private:
  struct State {
    std::atomic<int64_t> now{1'700'000'000};
    std::atomic<bool> broken{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline sqlite3* open_raw(const fs::path& file) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
  }
  return db;
}

// Runs SQL on the file through a connection of its own, as another program would.
inline void exec_on(const fs::path& file, const std::string& sql) {
  sqlite3* db = open_raw(file);
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << "\n" << sql;
  }
  sqlite3_free(err);
  sqlite3_close(db);
}

inline HistoryStore store_on(const fs::path& file, const ManualClock& clock) {
  auto store = HistoryStore::init(open_raw(file), clock.clock());
  if (!store) throw std::runtime_error("init failed: " + store.error());
  return std::move(*store);
}

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string data_file(const std::string& name) {
  return read_file(fs::path(TW_TEST_DATA_DIR) / "history" / name);
}

// A store on "<temp>/tavlo.db" with a manual clock.
class StoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "tavlo.db"; }
  HistoryStore& store() { return store_; }

  int64_t add(std::string_view raw, std::string_view cleaned = "c") {
    auto id = store_.insert(raw, cleaned, "", 10, "en");
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or(-1);
  }

  std::vector<int64_t> ids(std::optional<std::string_view> query, uint32_t limit = 100) {
    auto items = store_.list(query, limit);
    EXPECT_TRUE(items.has_value()) << items.error();
    std::vector<int64_t> out;
    if (items) {
      for (const auto& item : *items) out.push_back(item.id);
    }
    return out;
  }

  TempDir dir_;
  ManualClock clock_;
  HistoryStore store_ = store_on(file(), clock_);
};

}  // namespace tw::history::testing
