#pragma once
// Every SQL text of the history store. Values only ever reach these as bound parameters.

#include <cstddef>

namespace tw::history::sql {

// How long a statement waits for a lock that another connection holds.
inline constexpr int kBusyTimeoutMs = 5000;

inline constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  raw TEXT NOT NULL,
  cleaned TEXT NOT NULL,
  app TEXT NOT NULL DEFAULT '',
  duration_ms INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_history_ts ON history(ts DESC);
)sql";

inline constexpr const char* kProbeLanguage =
    R"sql(SELECT COUNT(*) FROM pragma_table_info('history') WHERE name='language')sql";

// Reads the file's schema: tells a file that cannot be read just now from one that is no
// database.
inline constexpr const char* kProbeReadable = R"sql(SELECT COUNT(*) FROM sqlite_master)sql";

inline constexpr const char* kAddLanguage =
    R"sql(ALTER TABLE history ADD COLUMN language TEXT NOT NULL DEFAULT '')sql";

inline constexpr const char* kInsert = R"sql(
INSERT INTO history (ts, raw, cleaned, app, duration_ms, language)
VALUES (?1, ?2, ?3, ?4, ?5, ?6)
)sql";

// ?1 the LIKE pattern, ?2 the limit.
inline constexpr const char* kSearch = R"sql(
SELECT id, ts, raw, cleaned, app, duration_ms, language FROM history
WHERE raw LIKE ?1 ESCAPE '\' COLLATE NOCASE
OR cleaned LIKE ?1 ESCAPE '\' COLLATE NOCASE
ORDER BY ts DESC, id DESC LIMIT ?2
)sql";

// ?1 the limit.
inline constexpr const char* kRecent = R"sql(
SELECT id, ts, raw, cleaned, app, duration_ms, language FROM history
ORDER BY ts DESC, id DESC LIMIT ?1
)sql";

inline constexpr const char* kGet = R"sql(
SELECT id, ts, raw, cleaned, app, duration_ms, language FROM history WHERE id = ?1
)sql";

inline constexpr const char* kDeleteOne = R"sql(DELETE FROM history WHERE id = ?1)sql";

inline constexpr const char* kDeleteAll = R"sql(DELETE FROM history)sql";

inline constexpr const char* kPrune = R"sql(DELETE FROM history WHERE ts < ?1)sql";

// Every row in the order it was written: the session's rows moving from memory to the file.
inline constexpr const char* kAllInOrder = R"sql(
SELECT id, ts, raw, cleaned, app, duration_ms, language FROM history ORDER BY id
)sql";

// Rows kept back are written together with the next one, all or none.
inline constexpr const char* kBegin = R"sql(BEGIN IMMEDIATE)sql";
inline constexpr const char* kCommit = R"sql(COMMIT)sql";
inline constexpr const char* kRollback = R"sql(ROLLBACK)sql";

// How many rows that could not be written are kept for the next insert.
inline constexpr std::size_t kMaxUnwritten = 300;

}  // namespace tw::history::sql
