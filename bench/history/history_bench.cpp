// The store's `list` against the sqlite3 command-line program running the same statement on
// the same 100,000-row file in the same run. Each side runs a case N times in one fresh
// process: the store in a forked child, the program on a script of N copies of the SELECT
// (bound with ".parameter set", output to /dev/null). The program's start-up, measured on
// the same script without the SELECTs, is subtracted. Every figure is the best of several
// rounds, the two sides taking turns.
//
// usage: history_bench [--rows N] [--rounds R] [--cli PATH]

#include <sqlite3.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "history/history.h"
#include "history/sql.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using tw::history::HistoryStore;

namespace {

// 1 row in 100 mentions "zephyr" (the search stops once it has 50, newest first); 20 rows
// mention "quokka", fewer than the limit, so that search reads the whole table.
constexpr const char* kFill = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
INSERT INTO history (ts, raw, cleaned, app, duration_ms, language)
SELECT 1700000000 + i * 37 / 2,
       'dictated note ' || i || ' about the weekly plan, the budget review and a call with the team'
         || CASE WHEN i % 100 = 7 THEN ' and zephyr' ELSE '' END
         || CASE WHEN i % 5000 = 11 THEN ' and quokka' ELSE '' END,
       'Dictated note ' || i || ' about the weekly plan, the budget review and a call with the team.',
       '', 800 + i % 900, 'en'
FROM n;
COMMIT;
)sql";

struct Case {
  const char* name;
  std::optional<std::string_view> query;
  const char* sql;         // the store's statement
  const char* parameters;  // the same bindings for the command-line program
  int reps;
};

std::string temp_dir() {
  std::string templ = (tw::paths::temp_dir() / "tw-history-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  return templ;
}

HistoryStore open_store(const fs::path& file) {
  sqlite3* db = nullptr;
  // The flags of the application's own connection.
  sqlite3_open_v2(file.c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  auto store = HistoryStore::init(db);
  if (!store) {
    std::fprintf(stderr, "init: %s\n", store.error().c_str());
    std::exit(1);
  }
  return std::move(*store);
}

void fill(const fs::path& file, int rows) {
  open_store(file);  // the store's own schema
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  const char* rest = kFill;
  while (*rest) {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, rest, -1, &st, &rest) == SQLITE_OK;
    if (ok && st) {
      sqlite3_bind_int(st, 1, rows);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    if (!ok) {
      std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  sqlite3_close(db);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_store(const fs::path& file, const Case& c) {
  HistoryStore store = open_store(file);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < c.reps; ++i) {
    auto items = store.list(c.query, 50);
    if (!items) std::exit(1);
    benchmark::DoNotOptimize(items->data());
  }
  return seconds_since(start);
}

// The store runs in a fresh process as well, so both sides meet the scheduler alike.
double time_store_in_child(const fs::path& file, const Case& c) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    double took = time_store(file, c);
    _exit(write(fds[1], &took, sizeof took) == sizeof took ? 0 : 1);
  }
  close(fds[1]);
  double took = -1;
  ssize_t n = read(fds[0], &took, sizeof took);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != sizeof took || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return took;
}

// Runs `cli file < script > /dev/null`.
double time_cli(const std::string& cli, const fs::path& file, const fs::path& script) {
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(script.c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    execl(cli.c_str(), cli.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", cli.c_str());
    std::exit(1);
  }
  return took;
}

fs::path write_script(const fs::path& dir, const Case& c, int reps) {
  fs::path script = dir / (std::string(c.name) + "-" + std::to_string(reps) + ".sql");
  std::ofstream out(script);
  out << c.parameters;
  std::string select(c.sql);
  while (!select.empty() && (select.back() == '\n' || select.back() == ' ')) select.pop_back();
  for (int i = 0; i < reps; ++i) out << select << ";\n";
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000, rounds = 9;
  std::string cli = "/usr/bin/sqlite3";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--cli")) cli = argv[i + 1];
  }
  const fs::path dir = temp_dir();
  const fs::path file = dir / "tavlo.db";
  fill(file, rows);
  std::printf("rows %d, sqlite %s, %d rounds, limit 50, ms per list\n", rows, sqlite3_libversion(),
              rounds);

  using namespace tw::history::sql;
  const Case cases[] = {
      {"recent", std::nullopt, kRecent, ".parameter set ?1 50\n", 2000},
      {"search-1%", "zephyr", kSearch, ".parameter set ?1 '%zephyr%'\n.parameter set ?2 50\n", 200},
      {"search-full-scan", "quokka", kSearch,
       ".parameter set ?1 '%quokka%'\n.parameter set ?2 50\n", 20},
  };
  std::printf("%-18s %6s %9s %9s %9s %9s %7s %7s\n", "case", "reps", "store", "sqlite3", "store",
              "sqlite3", "ratio", "ratio");
  std::printf("%-18s %6s %9s %9s %9s %9s %7s %7s\n", "", "", "median", "median", "best", "best", "median",
              "best");
  for (const Case& c : cases) {
    fs::path full = write_script(dir, c, c.reps), empty = write_script(dir, c, 0);
    std::vector<double> store, cli_times;
    for (int r = 0; r < rounds; ++r) {
      store.push_back(time_store_in_child(file, c));
      double startup = time_cli(cli, file, empty);
      cli_times.push_back(time_cli(cli, file, full) - startup);
    }
    double ms = 1e3 / c.reps;
    double med_store = median(store), med_cli = median(cli_times);
    double best_store = *std::min_element(store.begin(), store.end());
    double best_cli = *std::min_element(cli_times.begin(), cli_times.end());
    std::printf("%-18s %6d %9.4f %9.4f %9.4f %9.4f %7.2f %7.2f\n", c.name, c.reps, ms * med_store,
                ms * med_cli, ms * best_store, ms * best_cli, med_store / med_cli, best_store / best_cli);
  }
  fs::remove_all(dir);
}
