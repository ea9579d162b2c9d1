// Insert, read back, order, delete, prune and concurrent use of a store on a real file.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "fixture.h"

namespace tw::history::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(StoreTest, InsertedRowReadsBackWithEveryField) {
  clock_.set(1'712'345'678);
  auto id = store().insert("raw text", "Cleaned text.", "editor", 1234, "de");
  ASSERT_TRUE(id) << id.error();

  auto got = store().get(*id);
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->has_value());
  const HistoryItem& item = **got;
  EXPECT_EQ(item.id, *id);
  EXPECT_EQ(item.timestamp, 1'712'345'678);
  EXPECT_EQ(item.raw_transcript, "raw text");
  EXPECT_EQ(item.cleaned_text, "Cleaned text.");
  EXPECT_EQ(item.target_app, "editor");
  EXPECT_EQ(item.duration_ms, 1234);
  EXPECT_EQ(item.language, "de");

  // The row is in the file, not only in the connection.
  HistoryStore again = store_on(file(), clock_);
  auto listed = again.list(std::nullopt, 10);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].raw_transcript, "raw text");
}

TEST_F(StoreTest, TextsKeepEmbeddedNulAndNonAsciiBytes) {
  const std::string raw("a\0b \xC3\xA9\xE2\x82\xAC", 9);
  auto id = store().insert(raw, "", "", 0, "");
  ASSERT_TRUE(id) << id.error();
  auto got = store().get(*id);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->raw_transcript, raw);
  EXPECT_EQ((*got)->cleaned_text, "");
}

TEST_F(StoreTest, InsertKeepsTextThatIsNotUtf8WithReplacementCharacters) {
  // Each ill-formed part becomes one U+FFFD; the row is kept and lists like any other.
  auto id = store().insert("bad \xFF", "cut \xE2\x82", "\xC3", 0, "e\x80n");
  ASSERT_TRUE(id) << id.error();
  auto listed = store().list(std::nullopt, 10);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  const auto& item = listed->front();
  EXPECT_EQ(item.raw_transcript, "bad \uFFFD");
  EXPECT_EQ(item.cleaned_text, "cut \uFFFD");
  EXPECT_EQ(item.target_app, "\uFFFD");
  EXPECT_EQ(item.language, "e\uFFFDn");
}

TEST_F(StoreTest, NewestFirstWithTiesByHigherIdAndLimit) {
  int64_t a = add("a");
  int64_t b = add("b");  // same second as a
  clock_.set(clock_.now() + 1);
  int64_t c = add("c");
  clock_.set(clock_.now() - 5);
  int64_t old = add("old");  // highest id, oldest time

  EXPECT_THAT(ids(std::nullopt), ElementsAre(c, b, a, old));
  EXPECT_THAT(ids(std::nullopt, 2), ElementsAre(c, b));
  EXPECT_THAT(ids(std::nullopt, 0), IsEmpty());
  EXPECT_THAT(ids("a", 0), IsEmpty());
}

TEST_F(StoreTest, DeleteCountsRowsAndIdsAreNeverReused) {
  auto none = store().delete_rows(std::nullopt);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);

  int64_t first = add("one");
  int64_t second = add("two");
  add("three");
  auto unknown = store().delete_rows(second + 100);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, 0u);

  auto one = store().delete_rows(second);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 1u);
  auto gone = store().get(second);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(gone->has_value());

  auto all = store().delete_rows(std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, 2u);
  EXPECT_THAT(ids(std::nullopt), IsEmpty());

  int64_t after = add("four");
  EXPECT_GT(after, first + 2);
  // The sequence survives reopening the file, too.
  store().delete_rows(std::nullopt);
  HistoryStore reopened = store_on(file(), clock_);
  auto next = reopened.insert("five", "", "", 0, "");
  ASSERT_TRUE(next);
  EXPECT_GT(*next, after);
}

TEST_F(StoreTest, PruneKeepsTheRowExactlyAtTheCutoff) {
  const int64_t now = 1'750'000'000;
  const int64_t cutoff = now - 30 * 86400;
  clock_.set(cutoff - 1);
  int64_t too_old = add("too old");
  clock_.set(cutoff);
  int64_t at_cutoff = add("at cutoff");
  clock_.set(now);
  int64_t fresh = add("fresh");

  auto pruned = store().prune(30);
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 1u);
  EXPECT_THAT(ids(std::nullopt), ElementsAre(fresh, at_cutoff));
  auto gone = store().get(too_old);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());

  auto again = store().prune(30);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST_F(StoreTest, PruneWithTheLargestDayCountDeletesNothing) {
  add("kept");
  auto pruned = store().prune(UINT32_MAX);
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 0u);
  EXPECT_EQ(ids(std::nullopt).size(), 1u);
}

TEST_F(StoreTest, FailingClockWritesAndDeletesNothing) {
  clock_.set(clock_.now() - 40 * 86400);
  int64_t old = add("old");
  clock_.set_broken(true);

  auto inserted = store().insert("new", "new", "", 1, "en");
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), "clock went backwards");
  auto pruned = store().prune(1);
  ASSERT_FALSE(pruned);
  EXPECT_EQ(pruned.error(), "clock went backwards");

  EXPECT_THAT(ids(std::nullopt), ElementsAre(old));
}

TEST(SystemClock, GivesWholeSecondsOfNow) {
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto now = system_seconds();
  ASSERT_TRUE(now) << now.error();
  EXPECT_GE(*now, before);
  EXPECT_LE(*now, before + 5);
}

TEST_F(StoreTest, ConcurrentInsertsAndListsEachGetTheirOwnRow) {
  constexpr int kThreads = 6;
  constexpr int kEach = 15;
  std::vector<std::vector<int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto id = store().insert("thread " + std::to_string(t), "x", "", i, "en");
        if (id) got[t].push_back(*id);
        auto listed = store().list("thread", 5);
        EXPECT_TRUE(listed) << listed.error();
      }
    });
  }
  for (auto& th : threads) th.join();

  std::vector<int64_t> all;
  for (const auto& v : got) {
    EXPECT_EQ(v.size(), static_cast<std::size_t>(kEach));
    all.insert(all.end(), v.begin(), v.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was given twice";
  EXPECT_EQ(ids(std::nullopt, 1000).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(StoreTest, MovedStoreKeepsTheConnection) {
  add("kept");
  HistoryStore moved = std::move(store());
  auto listed = moved.list(std::nullopt, 10);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
  store() = std::move(moved);
  EXPECT_EQ(ids(std::nullopt).size(), 1u);
}

TEST(HistoryItemJson, KeysInOrderAndListAsArray) {
  HistoryItem item{7, 1'700'000'000, "raw \"q\"", "Clean\u00e9", "fr", "", -3};
  EXPECT_EQ(to_json(item).dump(),
            R"({"id":7,"timestamp":1700000000,"rawTranscript":"raw \"q\"",)"
            R"("cleanedText":"Cleané","language":"fr","targetApp":"","durationMs":-3})");
  HistoryItem big{INT64_MAX, INT64_MIN, "", "", "", "app", 0};
  EXPECT_EQ(to_json(std::vector<HistoryItem>{big, item})[0].dump(),
            R"({"id":9223372036854775807,"timestamp":-9223372036854775808,"rawTranscript":"",)"
            R"("cleanedText":"","language":"","targetApp":"app","durationMs":0})");
  EXPECT_EQ(to_json(std::vector<HistoryItem>{}).dump(), "[]");
  EXPECT_EQ(to_json(std::vector<HistoryItem>{item, item}).size(), 2u);
}

}  // namespace
}  // namespace tw::history::testing
