#include "stt/inference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/diag.h"
#include "common/env.h"
#include "common/format.h"
#include "common/text.h"
#include "platform/paths.h"
#include "stt/wav.h"

namespace tw::stt {

namespace {

// The English names whisper-server reports (whisper.cpp's full language names, plus
// the aliases it accepts), with their two-letter codes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 53> kLanguageNames{{
    {"afrikaans", "af"}, {"arabic", "ar"}, {"bulgarian", "bg"}, {"castilian", "es"},
    {"catalan", "ca"}, {"chinese", "zh"}, {"croatian", "hr"}, {"czech", "cs"},
    {"danish", "da"}, {"dutch", "nl"}, {"english", "en"}, {"estonian", "et"},
    {"farsi", "fa"}, {"finnish", "fi"}, {"flemish", "nl"}, {"french", "fr"},
    {"german", "de"}, {"greek", "el"}, {"hebrew", "he"}, {"hindi", "hi"},
    {"hungarian", "hu"}, {"icelandic", "is"}, {"indonesian", "id"}, {"italian", "it"},
    {"japanese", "ja"}, {"korean", "ko"}, {"latvian", "lv"}, {"lithuanian", "lt"},
    {"malay", "ms"}, {"moldavian", "ro"}, {"moldovan", "ro"}, {"norwegian", "no"},
    {"norwegian bokm\xC3\xA5l", "no"}, {"norwegian nynorsk", "no"}, {"nynorsk", "no"},
    {"persian", "fa"}, {"polish", "pl"}, {"portuguese", "pt"}, {"romanian", "ro"},
    {"russian", "ru"}, {"serbian", "sr"}, {"slovak", "sk"}, {"slovenian", "sl"},
    {"spanish", "es"}, {"swahili", "sw"}, {"swedish", "sv"}, {"tamil", "ta"},
    {"thai", "th"}, {"turkish", "tr"}, {"ukrainian", "uk"}, {"urdu", "ur"},
    {"vietnamese", "vi"}, {"welsh", "cy"},
}};

bool is_short_code(std::string_view s) {
  if (s.size() < 2 || s.size() > 3) return false;
  for (char c : s)
    if (c < 'a' || c > 'z') return false;
  return true;
}

using Json = nlohmann::json;

// Reads the top-level object only, so that a key given twice can be refused (the DOM
// parser would silently keep the last one) and nested values are skipped unbuilt.
class ResponseReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> text, language, detected;
  std::string error;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& s) override {
    if (depth_ != 1) return depth_ > 0 || not_object();
    if (auto* slot = field(key_)) *slot = std::move(s);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 1 && !non_string()) return false;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return not_object();
    if (depth_ == 1 && !non_string()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    if (!seen_.insert(k).second) return fail_with(format("duplicate field `{}`", k));
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail_with(e.what());
  }

 private:
  std::optional<std::string>* field(const std::string& k) {
    if (k == "text") return &text;
    if (k == "language") return &language;
    if (k == "detected_language") return &detected;
    return nullptr;
  }
  bool scalar() {
    if (depth_ == 0) return not_object();
    return depth_ > 1 || non_string();
  }
  bool non_string() {
    if (field(key_) == nullptr) return true;
    return fail_with(format("invalid type for `{}`: expected a string", key_));
  }
  bool not_object() { return fail_with("invalid type: expected a JSON object"); }
  bool fail_with(std::string e) {
    error = std::move(e);
    return false;
  }

  int depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

}  // namespace

std::string vocab_prompt(const std::vector<std::string>& hints) {
  std::string out;
  for (const auto& hint : hints) {
    std::string_view t = text::trim_unicode(hint);
    if (t.empty()) continue;
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

std::chrono::nanoseconds inference_timeout(std::size_t n_samples) {
  float seconds = static_cast<float>(n_samples) / static_cast<float>(kSampleRate) * 10.0f;
  double exact = seconds;  // every float is exact in double
  double whole = std::floor(exact);
  auto nanos = static_cast<std::int64_t>(std::llround((exact - whole) * 1e9));
  auto audio = std::chrono::seconds(static_cast<std::int64_t>(whole)) + std::chrono::nanoseconds(nanos);
  return std::chrono::seconds(60) + audio;
}

namespace {

// Our own folder for dumps in the shared temporary folder: made 0700, or an existing one
// that is a real folder of ours that nobody else may enter. Its descriptor, or -1.
int open_dump_folder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st{};
  if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(dir);
    return -1;
  }
  return dir;
}

}  // namespace

std::filesystem::path dump_folder(const std::filesystem::path& temp_dir) {
  return temp_dir / format("tw-utterances-{}", static_cast<unsigned long>(::geteuid()));
}

std::filesystem::path dump_folder() { return dump_folder(paths::temp_dir()); }

std::filesystem::path dump_file(const std::filesystem::path& temp_dir, long pid) {
  return dump_folder(temp_dir) / format("tw-utterance-{}.wav", pid);
}

void maybe_dump_utterance(std::span<const float> samples) {
  if (!env_set("TW_DUMP_UTTERANCES")) return;
  auto wav = encode_wav(samples);
  if (!wav) return;
  const auto path = dump_file(paths::temp_dir(), static_cast<long>(::getpid()));
  const std::string name = path.filename().string();
  const int dir = open_dump_folder(path.parent_path());
  if (dir < 0) return;
  // The previous dump goes first, so that the new file is always one we created.
  ::unlinkat(dir, name.c_str(), 0);
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < wav->size()) {
    ssize_t n = ::write(fd, wav->data() + done, wav->size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  diag(format("dumped utterance to {}", path));
}

std::string normalize_language(std::string_view detected, std::string_view language) {
  std::string_view chosen = text::trim_unicode(detected);
  if (chosen.empty()) chosen = text::trim_unicode(language);
  std::string lower = text::to_lower_full(chosen);
  if (is_short_code(lower)) return lower;
  for (const auto& [name, code] : kLanguageNames)
    if (name == lower) return std::string(code);
  return lower;
}

Result<Transcript> parse_inference_response(std::string_view body) {
  ResponseReader reader;
  bool ok = Json::sax_parse(body, &reader);
  if (ok && !reader.text) ok = false, reader.error = "missing field `text`";
  if (!ok) return fail(format("bad sidecar response: {}", reader.error));
  Transcript t;
  t.text = std::string(text::trim_unicode(*reader.text));
  t.language = normalize_language(reader.detected.value_or(""), reader.language.value_or(""));
  return t;
}

}  // namespace tw::stt
