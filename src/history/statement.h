#pragma once
// A thin owner of one prepared statement, with the typed column reads the store needs.
// Callers hold the store's mutex for the statement's whole life.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "history/history.h"

namespace tw::history::detail {

// The library's text for the connection's last failure.
std::string errmsg(sqlite3* db);

// Runs a batch of statements without results.
Result<void> exec(sqlite3* db, const char* sql);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, const char* sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, std::string_view text);

  // true with a row to read, false when done.
  Result<bool> step();

  Result<int64_t> integer(int column) const;
  Result<std::string> text(int column) const;

  // The row in the store's column order: id, ts, raw, cleaned, app, duration_ms, language.
  Result<HistoryItem> item() const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<void> expect_type(int column, int type) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace tw::history::detail
