#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "common/diag.h"
#include "common/format.h"
#include "config/config.h"
#include "history/history.h"
#include "history/sql.h"
#include "platform/paths.h"

namespace tw::history {

namespace {

// The store's mutex serialises every use of the connection, so the library's own is off.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// The history holds what the user dictated: our folder is closed to other users and the
// database file readable by its owner only. SQLite gives its journal, -wal and -shm files
// the database file's mode, so the file is made (or tightened) before SQLite opens it.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// A file that cannot be opened here is left to SQLite, whose own open then says why.
void make_private(const std::filesystem::path& db) {
  if (::chmod(db.parent_path().c_str(), kFolderMode) != 0)
    diag(format("cannot close {} to other users: {}", db.parent_path(), std::strerror(errno)));
  const int fd = ::open(db.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return;
  if (::fchmod(fd, kFileMode) != 0) diag(format("cannot close {} to other users: {}", db, std::strerror(errno)));
  ::close(fd);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) ::chmod((db.string() + suffix).c_str(), kFileMode);
}

// The database file's path, its folder created. The path is made absolute because with URI
// names allowed a relative path starting with "file:" would be read as a URI.
Result<std::filesystem::path> database_path(const OpenSeams& seams) {
  auto dir = seams.data_dir ? seams.data_dir() : paths::data_dir();
  if (!dir) return fail("no platform data directory");
  std::error_code ec;
  auto path = std::filesystem::absolute(*dir / "tavlo-whisper" / "tavlo.db", ec);
  if (ec) return fail(ec.message());
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  make_private(path);
  return path;
}

Result<sqlite3*> open_connection(const char* name) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name, &db, kOpenFlags, nullptr);
  if (rc == SQLITE_OK) return db;
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close_v2(db);
  return fail(text);
}

// A lock held past the busy timeout, a full disk or an I/O error may pass; a file that is
// no database, or cannot be opened at all, stays unusable.
bool may_pass(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

struct FileStore {
  Result<HistoryStore> store;
  bool may_pass = false;  // a failure that is worth trying again later
};

FileStore open_file_store(const OpenSeams& seams, const Clock& clock) {
  auto path = database_path(seams);
  if (!path) return {fail(path.error())};
  auto conn = open_connection(path->c_str());
  if (!conn) return {fail("cannot open history db: " + conn.error())};
  sqlite3_busy_timeout(*conn, sql::kBusyTimeoutMs);
  if (sqlite3_exec(*conn, sql::kProbeReadable, nullptr, nullptr, nullptr) != SQLITE_OK &&
      may_pass(sqlite3_extended_errcode(*conn))) {
    std::string text = sqlite3_errmsg(*conn);
    sqlite3_close_v2(*conn);
    return {fail("history schema init failed: " + text), true};
  }
  // A file that reads but cannot take the schema (a full disk) may pass as well.
  FileStore opened{HistoryStore::init(*conn, clock), true};
  return opened;
}

HistoryStore open_memory_store(const Clock& clock) {
  auto conn = open_connection(":memory:");
  auto store = conn ? HistoryStore::init(*conn, clock) : Result<HistoryStore>(fail(conn.error()));
  if (!store) {
    // A fatal error's message, not a diagnostic line: it carries no prefix.
    diag_plain(format("in-memory sqlite: {}", store.error()));
    std::abort();
  }
  return std::move(*store);
}

uint32_t retention_days(config::ConfigState& cfg) {
  std::lock_guard lock(cfg.mu);
  return cfg.config.history.retention_days;
}

}  // namespace

HistoryStore open_history_store(config::ConfigState& cfg) { return open_history_store(cfg, {}); }

HistoryStore open_history_store(config::ConfigState& cfg, OpenSeams seams) {
  Clock clock = seams.clock ? seams.clock : system_clock();
  auto opened = open_file_store(seams, clock);
  if (!opened.store) diag(format("history db unavailable ({}); using in-memory", opened.store.error()));
  HistoryStore store = opened.store ? std::move(*opened.store) : open_memory_store(clock);
  if (!opened.store && opened.may_pass) {
    store.reopen_file_on_insert([seams, clock] { return open_file_store(seams, clock).store; });
  }
  if (auto pruned = store.prune(retention_days(cfg)); !pruned) {
    diag(format("history prune failed: {}", pruned.error()));
  }
  return store;
}

}  // namespace tw::history
