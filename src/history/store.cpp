#include <deque>
#include <mutex>
#include <utility>

#include "common/diag.h"
#include "common/env.h"
#include "common/format.h"
#include "common/text.h"
#include "history/history.h"
#include "history/search.h"
#include "history/sql.h"
#include "history/statement.h"

namespace tw::history {

using detail::Statement;

namespace detail {

// A row that is waiting to be written, as the insert that made it was asked. (Not in the
// anonymous namespace: State, a member of a class with linkage, holds it.)
struct UnwrittenRow {
  int64_t ts;
  std::string raw, cleaned, app;
  int64_t duration_ms;
  std::string language;
};

}  // namespace detail

using Row = detail::UnwrittenRow;

struct HistoryStore::State {
  State(sqlite3* c, Clock k) : conn(c), clock(std::move(k)) {}
  ~State() { sqlite3_close_v2(conn); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::mutex mu;
  sqlite3* conn;
  Clock clock;
  std::deque<Row> unwritten;  // oldest first
  std::function<Result<HistoryStore>()> reopen_file;  // set while in memory for a while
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

Result<int64_t> insert_row(sqlite3* db, const Row& r) {
  auto done = run_change(db, sql::kInsert, r.ts, std::string_view(r.raw), std::string_view(r.cleaned),
                         std::string_view(r.app), r.duration_ms, std::string_view(r.language));
  if (!done) return fail(done.error());
  return sqlite3_last_insert_rowid(db);
}

// Writes `rows` and then `last` in one transaction; gives the id of `last`. On failure
// nothing is written.
Result<int64_t> insert_all(sqlite3* db, const std::deque<Row>& rows, const Row& last) {
  if (rows.empty()) return insert_row(db, last);
  if (auto begun = detail::exec(db, sql::kBegin); !begun) return fail(begun.error());
  auto id = [&]() -> Result<int64_t> {
    for (const Row& r : rows) {
      if (auto ok = insert_row(db, r); !ok) return ok;
    }
    auto id = insert_row(db, last);
    if (!id) return id;
    if (auto ok = detail::exec(db, sql::kCommit); !ok) return fail(ok.error());
    return id;
  }();
  if (!id) (void)detail::exec(db, sql::kRollback);
  return id;
}

void keep_unwritten(std::deque<Row>& unwritten, Row row) {
  if (unwritten.size() >= sql::kMaxUnwritten) {
    unwritten.pop_front();
    diag(format("history: {} rows are waiting to be written; the oldest is dropped", sql::kMaxUnwritten));
  }
  unwritten.push_back(std::move(row));
}

}  // namespace

// Opens the file again; once it is open, the session's rows go into it in the order they
// were written, and the file serves from then on. Until then the memory database serves.
void HistoryStore::move_to_file_if_open() {
  auto file = state_->reopen_file();
  if (!file) return;
  sqlite3* db = file->state_->conn;
  auto rows = collect(Statement::prepare(state_->conn, sql::kAllInOrder));
  if (!rows) return;
  std::deque<Row> moved;
  for (auto& item : *rows) {
    moved.push_back({item.timestamp, std::move(item.raw_transcript), std::move(item.cleaned_text),
                     std::move(item.target_app), item.duration_ms, std::move(item.language)});
  }
  if (!moved.empty()) {
    Row last = std::move(moved.back());
    moved.pop_back();
    if (!insert_all(db, moved, last)) return;
  }
  std::swap(state_->conn, file->state_->conn);  // the file's store now closes the memory one
  state_->reopen_file = nullptr;
  diag(format("history db available again; rows of this session moved into it: {}", rows->size()));
}

void HistoryStore::reopen_file_on_insert(std::function<Result<HistoryStore>()> open_file) {
  std::lock_guard lock(state_->mu);
  state_->reopen_file = std::move(open_file);
}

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
  Row row{*now, texts[0], texts[1], texts[2], duration_ms, texts[3]};
  std::lock_guard lock(state_->mu);
  if (state_->reopen_file) move_to_file_if_open();
  // Rows that could not be written before go first, so the file keeps their order.
  auto id = insert_all(state_->conn, state_->unwritten, row);
  if (!id) {
    keep_unwritten(state_->unwritten, std::move(row));
    return fail("history insert failed: " + id.error());
  }
  state_->unwritten.clear();
  return id;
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
