#include <signal.h>

#include <algorithm>
#include <cstdio>

#include <httplib.h>

#include "fakes/fake_ollama.h"
#include "measure.h"
#include "parts.h"
#include "rig.h"
#include "stt/binary.h"
#include "stt/inference.h"
#include "stt/support.h"

namespace tw::shell::bench {

using namespace testing;

namespace {

constexpr int kLaterDictations = 3;
constexpr int kBarePosts = 3;

using tw::testing::FakeOllama;
constexpr int kPulls = 8;
// A slow download's progress: one line a pull every half second, for ten minutes, far
// longer than a start lasts.
constexpr auto kPullLineEvery = 500ms;
constexpr int kPullLines = 1200;

struct Pair {
  double first = 0, later = 0;  // the first after a start, the median of the later ones
};

// POSTs the WAV to a fresh bare server of the same program, once and then `posts` times
// more; nothing when the server did not come up.
std::optional<Pair> bare_request(const SpeechServer& server, const std::string& wav, int posts) {
  auto port = stt::free_port();
  if (!port) return std::nullopt;
  auto child = proc::spawn({server.program().string(),
                            {"-m", server.model().string(), "--host", "127.0.0.1", "--port", std::to_string(*port)},
                            {}, proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
  if (!child || !poll_until([&] { return server_answers(child->pid()); }, 30s).done) return std::nullopt;
  httplib::Client client("127.0.0.1", *port);
  std::vector<double> times;
  for (int i = 0; i <= posts; ++i) {
    httplib::MultipartFormDataItems form = {{"file", wav, "audio.wav", "audio/wav"},
                                            {"response_format", "json", "", ""}};
    auto start = Clock::now();
    auto res = client.Post("/inference", form);
    if (res && res->status == 200) times.push_back(ms_between(start, Clock::now()));
  }
  child->kill_and_wait();
  if (times.size() != static_cast<std::size_t>(posts) + 1) return std::nullopt;
  return Pair{times[0], median(std::vector<double>(times.begin() + 1, times.end()))};
}

// A time of the last dictation from the program's timings line: " stt=" (its transcription)
// or " cleanup=".
double timing_ms(const App& app, const std::string& key) {
  auto lines = app.lines();
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (auto at = l->find(key); at != std::string::npos) return std::stod(l->substr(at + key.size()));
  return 0;
}

struct StartRun {
  Pair text, stt, cleanup;  // release to text; the program's transcription and cleanup times
  int dictations = 0;
};

// The first dictation after a start, then the median of the later ones.
std::optional<StartRun> dictations(Rig& rig, App& app) {
  StartRun run;
  auto first = rig.dictate(app);
  if (!first) return std::nullopt;
  run.text.first = *first;
  run.stt.first = timing_ms(app, " stt=");
  run.cleanup.first = timing_ms(app, " cleanup=");
  run.dictations = 1;
  std::vector<double> later, later_stt, later_cleanup;
  for (int i = 0; i < kLaterDictations; ++i)
    if (auto t = rig.dictate(app)) {
      ++run.dictations;
      later.push_back(*t);
      later_stt.push_back(timing_ms(app, " stt="));
      later_cleanup.push_back(timing_ms(app, " cleanup="));
    }
  if (later.empty()) return std::nullopt;
  run.text.later = median(later);
  run.stt.later = median(later_stt);
  run.cleanup.later = median(later_cleanup);
  return run;
}

std::optional<StartRun> one_start(Rig& rig) {
  auto app = rig.start();
  if (!app) return std::nullopt;
  auto run = dictations(rig, *app);
  app->stop(SIGTERM);
  return run;
}

}  // namespace

bool release_to_text(int starts, const std::optional<std::string>& program) {
  constexpr const char* kWhat = "release to text";
  Rig rig;
  rig.program = program;
  std::string wav;
  {
    // One dictation with the utterance written out, for the reference request.
    const auto temp = rig.home.data_dir();
    auto app = rig.start({{"TW_DUMP_UTTERANCES", "1"}, {"TMPDIR", temp.string()}});
    if (!app || !rig.dictate(*app)) return nothing_to_compare(kWhat, "the calibration dictation failed");
    const auto dumped = stt::dump_file(temp, app->pid());
    wav = stt::testing::read_file(dumped);
    app->stop(SIGTERM);
    if (wav.empty())
      return nothing_to_compare(kWhat, "the calibration dictation left no utterance at " + dumped.string());
  }
  std::vector<double> first, later, first_stt, later_stt, bare_first, bare, first_over_later, later_over_bare;
  for (int i = 0; i < starts; ++i) {
    // The side that runs first alternates, so a drift of the machine's load hits both.
    std::optional<Pair> b;
    std::optional<StartRun> run;
    if (i % 2 == 0) b = bare_request(rig.server, wav, kBarePosts);
    run = one_start(rig);
    if (i % 2 == 1) b = bare_request(rig.server, wav, kBarePosts);
    if (!run || !b) continue;
    first.push_back(run->text.first);
    later.push_back(run->text.later);
    first_stt.push_back(run->stt.first);
    later_stt.push_back(run->stt.later);
    bare_first.push_back(b->first);
    bare.push_back(b->later);
    first_over_later.push_back(run->text.first - run->text.later);
    later_over_bare.push_back(run->text.later - b->later);
  }
  if (first.empty()) return nothing_to_compare(kWhat, "0 of " + std::to_string(starts) + " starts measured");
  std::printf("key release -> \"Hello world.\" in a window (paste), medians over %zu of %d starts (ms), "
              "[lowest .. highest] of the starts:\n",
              first.size(), starts);
  auto row = [](const char* what, const std::vector<double>& v, const std::string& note, bool sign = false) {
    std::printf(sign ? "  %-40s %+8.1f  %-16s %s\n" : "  %-40s %8.1f  %-16s %s\n", what, median(v), spread(v).c_str(),
                note.c_str());
  };
  const std::string later_what = "later dictations (median of " + std::to_string(kLaterDictations) + " a start)";
  const std::string bare_what = "bare request, later (median of " + std::to_string(kBarePosts) + ")";
  auto stt = [](const char* whose, const std::vector<double>& v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%s stt= %.1f)", whose, median(v));
    return std::string(buf);
  };
  row("first dictation after the start", first, stt("its", first_stt));
  row(later_what.c_str(), later, stt("their", later_stt));
  row("bare request, a fresh server's first", bare_first, "");
  row(bare_what.c_str(), bare, "(" + std::to_string(wav.size()) + " bytes of WAV)");
  row("first over later", first_over_later, "(target: at most +10)", true);
  row("later over the bare request", later_over_bare, "(target: the gate's time + 30)", true);
  return true;
}

namespace {

// Ollama for both sides: the chat cleans the phrase at once; a pull streams slowly and
// does not end while a start lasts.
void slow_ollama(FakeOllama& ollama) {
  ollama.set_chat(FakeOllama::chat_content("Hello world."));
  FakeOllama::PullScript pull;
  for (int i = 0; i < kPullLines; ++i)
    pull.chunks.push_back({FakeOllama::progress_line("pulling 6a0746a1ec1a", 2'000'000'000, i * 1'000'000LL),
                           i == 0 ? FakeOllama::ms(0) : kPullLineEvery});
  ollama.set_pull(std::move(pull));
}

// One start of the pull program with `pulls` pulls held open from before its first
// dictation to after its last; nothing (and a line saying why) when it failed or a pull
// ended early.
std::optional<StartRun> start_beside_pulls(Rig& rig, int pulls) {
  auto ollama = std::make_unique<FakeOllama>();
  slow_ollama(*ollama);
  auto app = rig.start({{"TW_BENCH_PULLS", std::to_string(pulls)}}, ollama->url());
  if (!app) {
    std::printf("  the program did not settle; start left out\n");
    return std::nullopt;
  }
  std::optional<StartRun> run;
  const std::string asked = "bench: " + std::to_string(pulls) + " pulls asked for";
  if (!app->wait_for_line(asked, 30s) || !eventually([&] { return ollama->pulls_open() == pulls; }, 30s))
    std::printf("  %d of %d pulls open; start left out\n", ollama->pulls_open(), pulls);
  else if (!(run = dictations(rig, *app)))
    std::printf("  a dictation failed beside %d pulls; start left out\n", pulls);
  else if (ollama->pulls_open() != pulls) {
    std::printf("  %d of %d pulls still open after the dictations; start left out\n", ollama->pulls_open(), pulls);
    run.reset();
  } else if (int chats = static_cast<int>(std::ranges::count(ollama->requests(), std::string("/api/chat"),
                                                                &FakeOllama::Request::path));
             chats != run->dictations) {
    std::printf("  %d of %d dictations were cleaned by Ollama; start left out\n", chats, run->dictations);
    run.reset();
  }
  ollama.reset();  // the pulls break off before the program ends
  app->stop(SIGTERM);
  return run;
}

struct Side {
  std::vector<double> first, later, stt, cleanup;
  void add(const StartRun& run) {
    first.push_back(run.text.first);
    later.push_back(run.text.later);
    stt.push_back(run.stt.later);
    cleanup.push_back(run.cleanup.later);
  }
};

void print_row(const char* what, const std::vector<double>& plain, const std::vector<double>& pulls,
               const char* note = "") {
  const double a = median(plain), b = median(pulls);
  if (a > 0)
    std::printf("  %-40s %8.1f %8.1f   %5.3fx%s\n", what, a, b, b / a, note);
  else
    std::printf("  %-40s %8.1f %8.1f        -%s\n", what, a, b, note);
}

}  // namespace

bool release_beside_pulls(int rounds, const Program& program) {
  Rig rig;
  rig.program = program.value_or(TW_BENCH_PULLS_APP);
  Side plain, pulls;
  for (int i = 0; i < rounds; ++i) {
    // The side that runs first alternates, so a drift of the machine's load hits both.
    std::optional<StartRun> p, q;
    if (i % 2 == 0) p = start_beside_pulls(rig, 0);
    q = start_beside_pulls(rig, kPulls);
    if (i % 2 == 1) p = start_beside_pulls(rig, 0);
    if (!p || !q) continue;
    plain.add(*p);
    pulls.add(*q);
  }
  if (plain.first.empty())
    return nothing_to_compare("release beside pulls", "0 of " + std::to_string(rounds) + " rounds measured");
  std::printf("key release -> \"Hello world.\" in a window (paste, cleaned by Ollama), without and with %d pulls "
              "held open beside it, medians over %zu of %d rounds (ms):\n",
              kPulls, plain.first.size(), rounds);
  std::printf("  %-40s %8s %8s   %6s\n", "", "plain", "pulls", "ratio");
  print_row("first dictation after the start", plain.first, pulls.first, "  (target: at most 1.1x)");
  const std::string later = "later dictations (median of " + std::to_string(kLaterDictations) + " a start)";
  print_row(later.c_str(), plain.later, pulls.later, "  (target: at most 1.1x)");
  print_row("  the later ones' stt=", plain.stt, pulls.stt);
  print_row("  the later ones' cleanup=", plain.cleanup, pulls.cleanup);
  return true;
}

}  // namespace tw::shell::bench
