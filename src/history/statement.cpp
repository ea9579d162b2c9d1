#include "history/statement.h"

#include "common/env.h"
#include "common/format.h"

namespace tw::history::detail {

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

Result<void> exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(errmsg(db));
  return {};
}

Result<Statement> Statement::prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(errmsg(db));
  }
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Result<void> Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(errmsg(db_));
  return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
  // The bound text outlives the statement: every operation finishes before it returns.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(errmsg(db_));
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(errmsg(db_));
}

Result<void> Statement::expect_type(int column, int type) const {
  int actual = sqlite3_column_type(stmt_, column);
  if (actual == type) return {};
  return fail(format("Invalid column type {} at index: {}, name: {}", type_name(actual), column,
                     sqlite3_column_name(stmt_, column)));
}

Result<int64_t> Statement::integer(int column) const {
  if (auto ok = expect_type(column, SQLITE_INTEGER); !ok) return fail(ok.error());
  return sqlite3_column_int64(stmt_, column);
}

Result<std::string> Statement::text(int column) const {
  if (auto ok = expect_type(column, SQLITE_TEXT); !ok) return fail(ok.error());
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  std::string_view view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!valid_utf8(view)) {
    return fail(format("Invalid UTF-8 text at index: {}, name: {}", column,
                       sqlite3_column_name(stmt_, column)));
  }
  return std::string(view);
}

Result<HistoryItem> Statement::item() const {
  auto id = integer(0);
  if (!id) return fail(id.error());
  auto ts = integer(1);
  if (!ts) return fail(ts.error());
  auto raw = text(2);
  if (!raw) return fail(raw.error());
  auto cleaned = text(3);
  if (!cleaned) return fail(cleaned.error());
  auto app = text(4);
  if (!app) return fail(app.error());
  auto duration = integer(5);
  if (!duration) return fail(duration.error());
  auto language = text(6);
  if (!language) return fail(language.error());
  return HistoryItem{*id, *ts, std::move(*raw), std::move(*cleaned), std::move(*language),
                     std::move(*app), *duration};
}

}  // namespace tw::history::detail
