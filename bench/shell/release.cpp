#include <signal.h>

#include <cstdio>

#include <httplib.h>

#include "measure.h"
#include "parts.h"
#include "rig.h"
#include "stt/binary.h"
#include "stt/support.h"

namespace tw::shell::bench {

using namespace testing;

namespace {

constexpr int kLaterDictations = 3;
constexpr int kBarePosts = 3;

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

// The program's own transcription time of the last dictation, from its timings line.
double stt_ms(const App& app) {
  auto lines = app.lines();
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (auto at = l->find(" stt="); at != std::string::npos) return std::stod(l->substr(at + 5));
  return 0;
}

struct StartRun {
  Pair text, stt;  // release to text; the program's transcription time
};

// One start: the first dictation after it, then the median of the later ones.
std::optional<StartRun> one_start(Rig& rig) {
  auto app = rig.start();
  if (!app) return std::nullopt;
  StartRun run;
  auto first = rig.dictate(*app);
  if (!first) return std::nullopt;
  run.text.first = *first;
  run.stt.first = stt_ms(*app);
  std::vector<double> later, later_stt;
  for (int i = 0; i < kLaterDictations; ++i)
    if (auto t = rig.dictate(*app)) {
      later.push_back(*t);
      later_stt.push_back(stt_ms(*app));
    }
  app->stop(SIGTERM);
  if (later.empty()) return std::nullopt;
  run.text.later = median(later);
  run.stt.later = median(later_stt);
  return run;
}

}  // namespace

void release_to_text(int starts, const std::optional<std::string>& program) {
  Rig rig;
  rig.program = program;
  std::string wav;
  {
    // One dictation with the utterance written out, for the reference request.
    auto app = rig.start({{"TW_DUMP_UTTERANCES", "1"}, {"TMPDIR", rig.home.data_dir().string()}});
    if (!app || !rig.dictate(*app)) {
      std::printf("release to text: the calibration dictation failed\n");
      return;
    }
    wav = stt::testing::read_file(rig.home.data_dir() / ("tw-utterance-" + std::to_string(app->pid()) + ".wav"));
    app->stop(SIGTERM);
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
  std::printf("key release -> \"Hello world.\" in a window (paste), medians over %zu of %d starts (ms):\n",
              first.size(), starts);
  std::printf("  first dictation after the start          %8.1f  (its stt= %.1f)\n", median(first), median(first_stt));
  std::printf("  later dictations (median of %d a start)   %8.1f  (their stt= %.1f)\n", kLaterDictations, median(later),
              median(later_stt));
  std::printf("  bare request, a fresh server's first     %8.1f\n", median(bare_first));
  std::printf("  bare request, later (median of %d)        %8.1f  (%zu bytes of WAV)\n", kBarePosts, median(bare),
              wav.size());
  std::printf("  first over later                         %+8.1f  (target: at most +10)\n", median(first_over_later));
  std::printf("  later over the bare request              %+8.1f  (target: the gate's time + 30)\n",
              median(later_over_bare));
}

}  // namespace tw::shell::bench
