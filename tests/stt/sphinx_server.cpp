// A speech server for tests that need real words without a speech model: it takes
// whisper-server's command line and HTTP interface and recognises the posted WAV with
// pocketsphinx's English acoustic model, held to a small grammar of test phrases.
//
//   tw_sphinx_server -m <model> [--host <host>] [--port <port>] [other flags]
//
// The model file must exist, as for the real server, but its content is not read. Other
// flags of whisper-server (and their values) are ignored.
// The grammar is tests/data/stt/test_phrases.gram of the source tree.
// With TW_SPHINX_HOLD_FILE set, each transcription is answered only once that file exists
// (at most a minute later), so a test can act while a request is in flight. With
// TW_SPHINX_START_DELAY_MS set, it listens only that long after its start, as a server
// loading a large model does.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pocketsphinx.h>

namespace {

constexpr const char* kAcousticModel = "/usr/share/pocketsphinx/model/en-us/en-us";
constexpr const char* kDictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
constexpr const char* kGrammar = TW_SPHINX_GRAMMAR;

struct Args {
  std::string model, host = "127.0.0.1";
  int port = 8080;
};

std::optional<Args> parse_args(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    bool has_value = i + 1 < argc;
    if ((flag == "-m" || flag == "--model") && has_value) a.model = argv[++i];
    else if (flag == "--host" && has_value) a.host = argv[++i];
    else if (flag == "--port" && has_value) a.port = std::atoi(argv[++i]);
  }
  if (a.port <= 0 || a.port > 65535) return std::nullopt;
  return a;
}

// The samples of a 16 kHz mono 16-bit PCM WAV file, or nothing for any other content.
std::optional<std::vector<int16_t>> read_wav(const std::string& bytes) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return std::nullopt;
  bool format_ok = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint64_t size = u32(at + 4), body = at + 8;
    if (body + size > bytes.size()) return std::nullopt;
    if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16)
      format_ok = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == 16000 && u16(body + 14) == 16;
    if (bytes.compare(at, 4, "data") == 0) {
      if (!format_ok) return std::nullopt;
      std::vector<int16_t> samples(size / 2);
      std::memcpy(samples.data(), bytes.data() + body, samples.size() * 2);
      return samples;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// One decoder; pocketsphinx is not safe for concurrent use, so requests take turns.
class Recogniser {
 public:
  // Dither: without it, samples truncated to 16 bits (as our client encodes them) lose
  // "open the door" that sox's rounded conversion keeps. A fixed seed keeps runs alike.
  explicit Recogniser(const std::string& grammar) {
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", kAcousticModel, "-dict", kDictionary,
                          "-jsgf", grammar.c_str(), "-dither", "yes", "-seed", "1", "-logfn",
                          "/dev/null", nullptr);
    if (config_) decoder_ = ps_init(config_);
  }
  ~Recogniser() {
    if (decoder_) ps_free(decoder_);
    if (config_) cmd_ln_free_r(config_);
  }
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  bool ok() const { return decoder_ != nullptr; }

  std::optional<std::string> recognise(const std::vector<int16_t>& samples) {
    std::lock_guard lock(mu_);
    if (ps_start_utt(decoder_) < 0) return std::nullopt;
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) < 0) {
      ps_end_utt(decoder_);
      return std::nullopt;
    }
    if (ps_end_utt(decoder_) < 0) return std::nullopt;
    int32 score = 0;
    const char* hyp = ps_get_hyp(decoder_, &score);
    return std::string(hyp ? hyp : "");
  }

 private:
  std::mutex mu_;
  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
};

void answer_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

void hold_while_asked() {
  const char* hold = std::getenv("TW_SPHINX_HOLD_FILE");
  if (!hold || !*hold) return;
  std::error_code ec;
  for (int i = 0; i < 6000 && !std::filesystem::exists(hold, ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void serve(httplib::Server& svr, Recogniser& recogniser) {
  svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>speech server</body></html>", "text/html");
  });
  svr.Post("/inference", [&recogniser](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_file("file")) return answer_error(res, 400, "no 'file' field in the request");
    auto samples = read_wav(req.get_file_value("file").content);
    if (!samples) return answer_error(res, 400, "failed to read WAV file");
    hold_while_asked();
    auto text = recogniser.recognise(*samples);
    if (!text) return answer_error(res, 500, "failed to process audio");
    // The real server leads with a space and names the language in full.
    nlohmann::json body = {{"text", text->empty() ? "" : " " + *text},
                           {"language", "english"},
                           {"detected_language", "english"}};
    res.set_content(body.dump(), "application/json");
  });
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parse_args(argc, argv);
  if (!args) {
    std::fprintf(stderr, "error: invalid port\n");
    return 1;
  }
  std::error_code ec;
  if (args->model.empty() || !std::filesystem::is_regular_file(args->model, ec)) {
    std::fprintf(stderr, "error: failed to open model '%s'\n", args->model.c_str());
    return 3;
  }
  Recogniser recogniser(kGrammar);
  if (!recogniser.ok()) {
    std::fprintf(stderr, "error: cannot load the recogniser with grammar %s\n", kGrammar);
    return 3;
  }
  if (const char* delay = std::getenv("TW_SPHINX_START_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(delay, nullptr, 10)));
  httplib::Server svr;
  serve(svr, recogniser);
  if (!svr.listen(args->host.c_str(), args->port)) {
    std::fprintf(stderr, "error: couldn't bind to server socket: hostname=%s port=%d\n", args->host.c_str(),
                 args->port);
    return 1;
  }
  return 0;
}
