// Databases written by others: the old schema, rows of unexpected types, broken init.

#include <gmock/gmock.h>

#include "fixture.h"

namespace tw::history::testing {
namespace {

int column_count(const fs::path& file, const char* column) {
  sqlite3* db = open_raw(file);
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT COUNT(*) FROM pragma_table_info('history') WHERE name='";
  sql.append(column).append("'");
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  int count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return count;
}

TEST(Migration, OldDatabaseGainsLanguageAndKeepsItsRows) {
  TempDir dir;
  const fs::path file = dir.path() / "tavlo.db";
  exec_on(file, data_file("before_language.sql"));
  ASSERT_EQ(column_count(file, "language"), 0);
  ManualClock clock;

  {
    HistoryStore store = store_on(file, clock);
    EXPECT_EQ(column_count(file, "language"), 1);
    auto items = store.list(std::nullopt, 10);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].raw_transcript, "second note");
    EXPECT_EQ((*items)[0].target_app, "editor");
    EXPECT_EQ((*items)[0].duration_ms, 340);
    EXPECT_EQ((*items)[0].language, "");
    EXPECT_EQ((*items)[1].cleaned_text, "First note.");
    EXPECT_EQ((*items)[1].language, "");
    auto id = store.insert("third", "Third.", "", 5, "sv");
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, 3);
  }

  // A second opening finds the column and migrates nothing.
  HistoryStore again = store_on(file, clock);
  auto third = again.get(3);
  ASSERT_TRUE(third && third->has_value());
  EXPECT_EQ((*third)->language, "sv");
}

struct InitFailure {
  const char* name;
  const char* setup;
  int flags;
  const char* error;
};

void PrintTo(const InitFailure& c, std::ostream* os) { *os << c.name; }

const InitFailure kInitFailures[] = {
    {"NotADatabase", nullptr, SQLITE_OPEN_READWRITE,
     "history schema init failed: file is not a database"},
    {"ViewNamedHistory", "CREATE VIEW history AS SELECT 1 AS id;", SQLITE_OPEN_READWRITE,
     "history schema init failed: views may not be indexed"},
    {"ReadOnlyOldDatabase", "", SQLITE_OPEN_READONLY,
     "history language migration failed: attempt to write a readonly database"},
};

class InitFailureTest : public ::testing::TestWithParam<InitFailure> {};

TEST_P(InitFailureTest, GivesTheStepsTextAndClosesTheConnection) {
  TempDir dir;
  const fs::path file = dir.path() / "tavlo.db";
  const InitFailure& c = GetParam();
  if (!c.setup) {
    std::ofstream(file, std::ios::binary) << "this is a text file, long enough to be a header...";
  } else {
    exec_on(file, *c.setup ? c.setup : data_file("before_language.sql").c_str());
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, c.flags, nullptr), SQLITE_OK);
  auto store = HistoryStore::init(db, ManualClock().clock());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), c.error);
  // The leak checker of the sanitizer build notices a connection left open.
}

INSTANTIATE_TEST_SUITE_P(Cases, InitFailureTest, ::testing::ValuesIn(kInitFailures),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadRow {
  const char* name;
  const char* sql;  // run after the store made its schema; the bad row gets id 100
  const char* error;
};

void PrintTo(const BadRow& c, std::ostream* os) { *os << c.name; }

const BadRow kBadRows[] = {
    {"TextInIntegerColumn",
     "INSERT INTO history (id, ts, raw, cleaned) VALUES (100, 'soon', 'bad', 'bad');",
     "Invalid column type Text at index: 1, name: ts"},
    {"RealInIntegerColumn",
     "INSERT INTO history (id, ts, raw, cleaned, duration_ms) VALUES (100, 1, 'bad', 'bad', 1.5);",
     "Invalid column type Real at index: 5, name: duration_ms"},
    {"BlobInTextColumn",
     "INSERT INTO history (id, ts, raw, cleaned) VALUES (100, 1, X'626164', 'bad');",
     "Invalid column type Blob at index: 2, name: raw"},
    {"NullInTextColumn",
     "DROP TABLE history;"
     "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER, raw TEXT,"
     " cleaned TEXT, app TEXT, duration_ms INTEGER, language TEXT);"
     "INSERT INTO history VALUES (1, 1, 'good', 'c', '', 0, 'en');"
     "INSERT INTO history VALUES (100, 2, 'bad', NULL, '', 0, 'en');",
     "Invalid column type Null at index: 3, name: cleaned"},
    {"TextThatIsNotUtf8",
     "INSERT INTO history (id, ts, raw, cleaned, language)"
     " VALUES (100, 1, 'bad', 'bad', CAST(X'FF6E' AS TEXT));",
     "Invalid UTF-8 text at index: 6, name: language"},
};

class BadRowTest : public StoreTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadRowTest, FailsReadsThatMeetTheRowOnly) {
  int64_t good = add("good");
  ASSERT_EQ(good, 1);
  exec_on(file(), GetParam().sql);

  auto all = store().list(std::nullopt, 10);
  ASSERT_FALSE(all) << "a list with the bad row must fail as a whole";
  EXPECT_EQ(all.error(), GetParam().error);
  auto searched = store().list("bad", 10);
  ASSERT_FALSE(searched);
  EXPECT_EQ(searched.error(), GetParam().error);
  auto bad = store().get(100);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), GetParam().error);

  auto other = store().list("good", 10);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->size(), 1u);
  auto fine = store().get(good);
  ASSERT_TRUE(fine && fine->has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRowTest, ::testing::ValuesIn(kBadRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw::history::testing
