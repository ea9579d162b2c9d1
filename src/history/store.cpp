#include <mutex>
#include <utility>

#include "common/env.h"
#include "common/text.h"
#include "history/history.h"
#include "history/search.h"
#include "history/sql.h"
#include "history/statement.h"

namespace tw::history {

using detail::Statement;

struct HistoryStore::State {
  State(sqlite3* c, Clock k) : conn(c), clock(std::move(k)) {}
  ~State() { sqlite3_close_v2(conn); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::mutex mu;
  sqlite3* conn;
  Clock clock;
};

namespace {

// Prepares `sql` and binds `values` to ?1, ?2, ... in order.
template <class... Values>
Result<Statement> prepare_bound(sqlite3* db, const char* sql, const Values&... values) {
  auto st = Statement::prepare(db, sql);
  if (!st) return st;
  int index = 0;
  Result<void> bound;
  ((bound = bound ? st->bind(++index, values) : bound), ...);
  if (!bound) return fail(bound.error());
  return st;
}

// Runs a statement without result rows; gives the count of rows it changed.
template <class... Values>
Result<uint64_t> run_change(sqlite3* db, const char* sql, const Values&... values) {
  auto st = prepare_bound(db, sql, values...);
  if (!st) return fail(st.error());
  if (auto done = st->step(); !done) return fail(done.error());
  return static_cast<uint64_t>(sqlite3_changes64(db));
}

Result<std::vector<HistoryItem>> collect(Result<Statement> st) {
  if (!st) return fail(st.error());
  std::vector<HistoryItem> items;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return items;
    auto item = st->item();
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
}

Result<int64_t> language_columns(sqlite3* db) {
  auto st = Statement::prepare(db, sql::kProbeLanguage);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("query returned no rows");
  return st->integer(0);
}

}  // namespace

HistoryStore::HistoryStore(std::unique_ptr<State> state) : state_(std::move(state)) {}
HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;
HistoryStore::~HistoryStore() = default;

Result<HistoryStore> HistoryStore::init(sqlite3* conn, Clock clock) {
  // Owning the connection from here on closes it on every failure below.
  auto state = std::make_unique<State>(conn, clock ? std::move(clock) : system_clock());
  // Another program holding a brief lock (a backup, the sqlite3 shell) is waited out
  // instead of failing the statement, which would lose a row or the whole file store.
  sqlite3_busy_timeout(conn, sql::kBusyTimeoutMs);
  if (auto ok = detail::exec(conn, sql::kSchema); !ok) {
    return fail("history schema init failed: " + ok.error());
  }
  auto count = language_columns(conn);
  if (!count) return fail("history schema probe failed: " + count.error());
  if (*count <= 0) {
    if (auto ok = detail::exec(conn, sql::kAddLanguage); !ok) {
      return fail("history language migration failed: " + ok.error());
    }
  }
  return HistoryStore(std::move(state));
}

Result<int64_t> HistoryStore::insert(std::string_view raw, std::string_view cleaned,
                                     std::string_view app, int64_t duration_ms,
                                     std::string_view language) {
  auto now = state_->clock();
  if (!now) return fail(now.error());
  // A row that is not UTF-8 would make every later listing fail; the dictation is kept
  // with its ill-formed bytes replaced.
  const std::string texts[] = {text::lossy_utf8(raw), text::lossy_utf8(cleaned), text::lossy_utf8(app),
                               text::lossy_utf8(language)};
  std::lock_guard lock(state_->mu);
  auto done = run_change(state_->conn, sql::kInsert, *now, std::string_view(texts[0]), std::string_view(texts[1]),
                         std::string_view(texts[2]), duration_ms, std::string_view(texts[3]));
  if (!done) return fail("history insert failed: " + done.error());
  return sqlite3_last_insert_rowid(state_->conn);
}

Result<std::vector<HistoryItem>> HistoryStore::list(std::optional<std::string_view> query,
                                                    uint32_t limit) {
  auto needle = query ? text::trim_unicode(*query) : std::string_view();
  const int64_t bound = limit;
  std::lock_guard lock(state_->mu);
  if (needle.empty()) return collect(prepare_bound(state_->conn, sql::kRecent, bound));
  std::string pattern = detail::contains_pattern(needle);
  return collect(prepare_bound(state_->conn, sql::kSearch, std::string_view(pattern), bound));
}

Result<std::optional<HistoryItem>> HistoryStore::get(int64_t id) {
  std::lock_guard lock(state_->mu);
  auto st = prepare_bound(state_->conn, sql::kGet, id);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<HistoryItem>();
  auto item = st->item();
  if (!item) return fail(item.error());
  return std::optional<HistoryItem>(std::move(*item));
}

Result<uint64_t> HistoryStore::delete_rows(std::optional<int64_t> id) {
  std::lock_guard lock(state_->mu);
  if (id) return run_change(state_->conn, sql::kDeleteOne, *id);
  return run_change(state_->conn, sql::kDeleteAll);
}

Result<uint64_t> HistoryStore::prune(uint32_t days) {
  auto now = state_->clock();
  if (!now) return fail(now.error());
  const int64_t cutoff = *now - static_cast<int64_t>(days) * 86400;
  std::lock_guard lock(state_->mu);
  return run_change(state_->conn, sql::kPrune, cutoff);
}

}  // namespace tw::history
