#pragma once
// The dictation history: one row per recorded dictation in the SQLite database
// "tavlo-whisper/tavlo.db" under the per-user data folder, or in an in-memory database
// when that file cannot be opened or prepared.
//
// Threads: every HistoryStore operation may be called from any thread. Each one holds the
// store's mutex for its whole statement (prepare, bind, step, finalize); the connection is
// never touched outside it. `insert` and `prune` read the clock before locking. A lock
// that another connection holds is waited for up to 5 s before a statement fails.
//
// Failures are texts. Rows whose columns hold another type than the schema's (text in an
// integer column, an integer in a text column, NULL, a blob) or text that is not UTF-8 fail
// the whole operation with "Invalid column type <Type> at index: <i>, name: <column>",
// <Type> one of Null, Integer, Real, Text, Blob, or "Invalid UTF-8 text at index: <i>,
// name: <column>".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/result.h"

struct sqlite3;

namespace tw::config {
struct ConfigState;
}

namespace tw::history {

// Whole seconds since 1970-01-01 00:00 UTC, fractions dropped; fails for a time before 1970.
using Clock = std::function<Result<int64_t>()>;

// The system clock (common/clock.h). Before 1970 it fails with "system time before Unix epoch".
using tw::system_seconds;
inline Clock system_clock() { return system_seconds; }

struct HistoryItem {
  int64_t id = 0;
  int64_t timestamp = 0;
  std::string raw_transcript;
  std::string cleaned_text;
  std::string language;
  std::string target_app;
  int64_t duration_ms = 0;
};

// {"id", "timestamp", "rawTranscript", "cleanedText", "language", "targetApp", "durationMs"}
// in that order.
nlohmann::ordered_json to_json(const HistoryItem& item);
// The JSON array of `list_history`, items in the given order.
nlohmann::ordered_json to_json(const std::vector<HistoryItem>& items);

class HistoryStore {
 public:
  // Creates the schema and adds the `language` column to older tables, then owns `conn`.
  // On failure `conn` is closed and the text is one of "history schema init failed: {}",
  // "history schema probe failed: {}", "history language migration failed: {}".
  static Result<HistoryStore> init(sqlite3* conn, Clock clock = system_clock());

  HistoryStore(HistoryStore&&) noexcept;
  HistoryStore& operator=(HistoryStore&&) noexcept;
  ~HistoryStore();  // closes the connection

  // Writes one row stamped with the clock's time; gives its row id. Texts that are not
  // UTF-8 are stored with each ill-formed part replaced by U+FFFD, so every stored row
  // stays readable. Fails with the clock's text (nothing written), or "history insert
  // failed: {}": that row is then kept and written, in order, with the next insert that
  // succeeds. At most 300 rows are kept so; past that the oldest is dropped, with one line
  // on stderr each. Rows kept are lost with the store.
  Result<int64_t> insert(std::string_view raw, std::string_view cleaned, std::string_view app,
                         int64_t duration_ms, std::string_view language);

  // For a store that serves from memory because its file was briefly unusable (a lock held
  // too long, a full disk): each insert first calls `open_file`, and once that gives the
  // file's store, moves this session's rows into it and serves from the file.
  void reopen_file_on_insert(std::function<Result<HistoryStore>()> open_file);

  // At most `limit` rows, newest first (equal timestamps: higher id first). A query that is
  // not empty after trimming Unicode white space keeps the rows whose raw or cleaned text
  // contains it as a plain substring, ASCII letters compared without case.
  Result<std::vector<HistoryItem>> list(std::optional<std::string_view> query, uint32_t limit);

  // The row with that id, or nothing when there is none.
  Result<std::optional<HistoryItem>> get(int64_t id);

  // The delete operation: the row with that id, or every row without one; gives the count
  // of rows deleted (0 for an unknown id). Row ids are never reused.
  Result<uint64_t> delete_rows(std::optional<int64_t> id);

  // Deletes the rows older than `days` days before now (a row exactly that old stays);
  // gives the count. Fails with the clock's text, nothing deleted.
  Result<uint64_t> prune(uint32_t days);

 private:
  struct State;
  explicit HistoryStore(std::unique_ptr<State> state);
  void move_to_file_if_open();  // with the lock held
  std::unique_ptr<State> state_;  // null only in a moved-from store, which must not be used
};

// Where the store looks for its folder and time; the defaults are the platform's.
struct OpenSeams {
  std::function<std::optional<std::filesystem::path>()> data_dir;  // empty: tw::paths
  Clock clock;                                                    // empty: system clock
};

// Opens "<data dir>/tavlo-whisper/tavlo.db" (folders created as needed), or, printing
// "history db unavailable ({}); using in-memory", an in-memory database; then prunes by
// `history.retentionDays` (read under a short hold of cfg.mu), printing "history prune
// failed: {}" on failure. Never fails: when even the in-memory database cannot be set up it
// prints "in-memory sqlite: {}" and aborts the process, as start-up cannot go on.
// Main thread (setup step).
HistoryStore open_history_store(config::ConfigState& cfg);
HistoryStore open_history_store(config::ConfigState& cfg, OpenSeams seams);

}  // namespace tw::history
