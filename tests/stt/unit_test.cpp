// Pure helpers of the speech-server module: device lines, answers, WAV bytes, time limits,
// prompts, the utterance dump, executable search, ports, sweep patterns.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "stt/engine.h"
#include "stt/reap.h"
#include "stt/stt.h"
#include "stt/support.h"
#include "common/text.h"

namespace tw::stt {
namespace {

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

TEST(ParseVulkanDevices, ReadsDeviceLinesAndSkipsTheRest) {
  struct Case {
    const char* text;
    std::vector<VulkanDevice> want;
  };
  const Case cases[] = {
      {"ggml_vulkan: Found 2 Vulkan devices:\n"
       "ggml_vulkan: 0 = Intel(R) UHD (Intel) | uma: 1 | fp16: 1 | warp size: 32\n"
       "ggml_vulkan: 1 = NVIDIA RTX 3060 (NVIDIA) | uma: 0 | fp16: 1\n",
       {{0, true}, {1, false}}},
      {"  \tggml_vulkan: 3 = dev | uma: 0\r\n", {{3, false}}},          // leading blanks, CRLF
      {"ggml_ vulkan: 3 = dev | uma: 0\n", {}},                         // blank inside the prefix
      {"ggml_vulkan: no equals sign | uma: 0\n", {}},
      {"ggml_vulkan: x1 = dev | uma: 0\nggml_vulkan: -1 = dev\n", {}},  // not a decimal index
      {"ggml_vulkan: +7 = dev | uma: 1\n", {{7, true}}},
      {"ggml_vulkan: 4294967296 = too big | uma: 0\n", {}},
      {"ggml_vulkan:  2  = dev |uma:10| x\n", {{2, true}}},             // "10" begins with 1
      {"ggml_vulkan: 2 = dev | uma: \n", {{2, false}}},                 // empty value
      {"ggml_vulkan: 2 = dev | fp16: 1\n", {{2, false}}},               // no uma field
      {"ggml_vulkan: 5 = a | uma: 0 | uma: 1", {{5, false}}},           // first uma wins, no final LF
      {"using Vulkan\nsomething else\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_vulkan_devices(c.text), c.want) << c.text;
}

TEST(ParseInferenceResponse, TranscriptAndLanguage) {
  struct Case {
    const char* body;
    const char* text;
    const char* language;
  };
  const Case cases[] = {
      {R"({"text":"  hello world \n","language":"en","detected_language":"Norwegian"})", "hello world", "no"},
      {R"({"text":"x","language":"English","detected_language":"  "})", "x", "en"},
      {R"({"text":"x","language":"English"})", "x", "en"},
      {R"({"text":"x","language":"NO"})", "x", "no"},
      {R"({"text":"x","language":"auto"})", "x", "auto"},
      {R"({"text":"x","language":"Norwegian Bokm\u00c5l"})", "x", "no"},
      {R"({"text":"x","language":"klingon"})", "x", "klingon"},
      {R"({"text":"x","language":"pt-br"})", "x", "pt-br"},
      {R"({"text":"x","language":"Haw"})", "x", "haw"},
      {R"({"text":"x"})", "x", ""},
      {R"({"text":"x","detected_language":" welsh ","language":"en","segments":[{"text":1}],"task":null})", "x", "cy"},
      {R"({"text":"x","language":"\u0130"})", "x", "i\u0307"},
  };
  for (const auto& c : cases) {
    auto r = parse_inference_response(c.body);
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error();
    EXPECT_EQ(r->text, c.text) << c.body;
    EXPECT_EQ(r->language, c.language) << c.body;
  }
}

TEST(ParseInferenceResponse, RefusesWhatIsNotTheExpectedObject) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"language":"en"})", "bad sidecar response: missing field `text`"},
      {R"({"text":"a","text":"b"})", "bad sidecar response: duplicate field `text`"},
      {R"({"text":"a","language":"en","language":"en"})", "bad sidecar response: duplicate field `language`"},
      {R"({"text":null})", "bad sidecar response: invalid type for `text`: expected a string"},
      {R"({"text":"a","detected_language":["no"]})",
       "bad sidecar response: invalid type for `detected_language`: expected a string"},
      {R"({"text":"a","language":{}})", "bad sidecar response: invalid type for `language`: expected a string"},
      {R"(["text"])", "bad sidecar response: invalid type: expected a JSON object"},
      {R"("text")", "bad sidecar response: invalid type: expected a JSON object"},
  };
  for (const auto& c : cases) {
    auto r = parse_inference_response(c.body);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(r.error(), c.error);
  }
  for (const char* broken : {"", "{", R"({"text":"a"} x)", "{\"text\":\"\xff\"}"}) {
    auto r = parse_inference_response(broken);
    ASSERT_FALSE(r.has_value()) << broken;
    EXPECT_TRUE(r.error().starts_with("bad sidecar response: [json.exception.parse_error")) << r.error();
  }
}

TEST(Text, LowerCasingIsUnicode) {
  EXPECT_EQ(tw::text::to_lower_full("NORSK BOKM\xC3\x85L"), "norsk bokm\xC3\xA5l");
  EXPECT_EQ(tw::text::to_lower_full("\xCE\xA3\xCE\x9F\xCE\xA3"), "\xCF\x83\xCE\xBF\xCF\x82");  // ΣΟΣ -> σος
  EXPECT_EQ(tw::text::to_lower_full("\xD0\xA0\xD0\xA3\xD0\xA1"), "\xD1\x80\xD1\x83\xD1\x81");  // РУС
}

std::int16_t sample_at(const std::string& wav, std::size_t i) {
  std::int16_t v;
  std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
  return v;
}

std::uint32_t u32_at(const std::string& wav, std::size_t off) {
  std::uint32_t v;
  std::memcpy(&v, wav.data() + off, 4);
  return v;
}

std::uint16_t u16_at(const std::string& wav, std::size_t off) {
  std::uint16_t v;
  std::memcpy(&v, wav.data() + off, 2);
  return v;
}

TEST(EncodeWav, HeaderAndSampleConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.5f, nan, 0.0f, 0.99999f, 3e-5f, -3e-5f,
                                 std::numeric_limits<float>::infinity()};
  const std::int16_t want[] = {32767, -32767, 32767, -32767, 16383, -16383, 0, 0, 32766, 0, 0, 32767};
  auto wav = encode_wav(in);
  ASSERT_TRUE(wav.has_value());
  ASSERT_EQ(wav->size(), 44 + 2 * in.size());
  EXPECT_EQ(wav->substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(*wav, 4), wav->size() - 8);
  EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(*wav, 16), 16u);     // fmt chunk size
  EXPECT_EQ(u16_at(*wav, 20), 1);       // PCM
  EXPECT_EQ(u16_at(*wav, 22), 1);       // mono
  EXPECT_EQ(u32_at(*wav, 24), 16000u);  // rate
  EXPECT_EQ(u32_at(*wav, 28), 32000u);  // bytes per second
  EXPECT_EQ(u16_at(*wav, 32), 2);       // block align
  EXPECT_EQ(u16_at(*wav, 34), 16);      // bits
  EXPECT_EQ(wav->substr(36, 4), "data");
  EXPECT_EQ(u32_at(*wav, 40), 2 * in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(sample_at(*wav, i), want[i]) << "sample " << i;

  auto empty = encode_wav({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 44u);
  EXPECT_EQ(u32_at(*empty, 4), 36u);
}

TEST(InferenceTimeout, SixtySecondsPlusTenPerSecondOfAudio) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(inference_timeout(0), 60s);
  EXPECT_EQ(inference_timeout(8000), 65s);
  EXPECT_EQ(inference_timeout(16000), 70s);
  EXPECT_EQ(inference_timeout(480000), 360s);
  // 1 sample: 1/16000 * 10 in single precision is 0.000625000 (nearest float), to the ns.
  EXPECT_EQ(inference_timeout(1), 60s + nanoseconds(625000));
  // 16777217 samples round to 16777216.0f before the division.
  EXPECT_EQ(inference_timeout(16777217), inference_timeout(16777216));
  float f = 16777216.0f / 16000.0f * 10.0f;
  EXPECT_EQ(inference_timeout(16777216), 60s + nanoseconds(static_cast<std::int64_t>(std::llround(double(f) * 1e9))));
}

TEST(VocabPrompt, TrimsDropsBlanksAndJoins) {
  EXPECT_EQ(vocab_prompt({}), "");
  EXPECT_EQ(vocab_prompt({" ", "\t", ""}), "");
  EXPECT_EQ(vocab_prompt({"  Tavlo ", "", "Kubernetes", "\xC2\xA0gRPC\n"}), "Tavlo, Kubernetes, gRPC");
  EXPECT_EQ(vocab_prompt({"a, b"}), "a, b");
}

TEST(MaybeDumpUtterance, WritesOneFilePerProcessOnlyWhenAsked) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const auto folder = tmp / ("tw-utterances-" + std::to_string(::geteuid()));
  auto file = folder / ("tw-utterance-" + std::to_string(::getpid()) + ".wav");
  EXPECT_EQ(dump_folder(), folder);
  EXPECT_EQ(dump_file(tmp.path(), ::getpid()), file);
  {
    ScopedEnv off("TW_DUMP_UTTERANCES", std::nullopt);
    maybe_dump_utterance(std::vector<float>(10, 0.5f));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  ScopedEnv on("TW_DUMP_UTTERANCES", "");
  ::testing::internal::CaptureStderr();
  maybe_dump_utterance(std::vector<float>(100, 0.5f));
  maybe_dump_utterance(std::vector<float>(10, 0.25f));  // replaces the first
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string line = "tavlo-whisper: dumped utterance to " + file.string() + "\n";
  EXPECT_EQ(err, line + line);
  EXPECT_EQ(testing::read_file(file), *encode_wav(std::vector<float>(10, 0.25f)));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

// Another user of the shared temporary folder plants links or folders where the dump
// goes; nothing is written through them and nothing outside our own folder changes.
TEST(MaybeDumpUtterance, NeverWritesThroughWhatOthersPlanted) {
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  ScopedEnv on("TW_DUMP_UTTERANCES", "1");
  const std::string name = "tw-utterance-" + std::to_string(::getpid()) + ".wav";
  const auto folder = dump_folder();
  const auto victim = tmp / "victim";
  struct Case {
    std::string name;
    std::function<void()> plant;
    bool dumped;
  };
  const std::vector<Case> cases{
      {"a link at the name the dump once had", [&] { std::filesystem::create_symlink(victim, tmp / name); }, true},
      {"the folder's name a link to another folder",
       [&] {
         std::filesystem::create_directory(tmp / "elsewhere");
         std::filesystem::create_symlink(tmp / "elsewhere", folder);
       },
       false},
      {"the folder open to others",
       [&] {
         std::filesystem::create_directory(folder);
         std::filesystem::permissions(folder, std::filesystem::perms(0777));
       },
       false},
      {"a link inside our folder",
       [&] {
         std::filesystem::create_directory(folder, tmp.path());
         std::filesystem::permissions(folder, std::filesystem::perms(0700));
         std::filesystem::create_symlink(victim, folder / name);
       },
       true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) std::filesystem::remove_all(entry.path());
    testing::write_file(victim, "precious");
    c.plant();
    ::testing::internal::CaptureStderr();
    maybe_dump_utterance(std::vector<float>(10, 0.5f));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::read_file(victim), "precious");
    EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere" / name));
    EXPECT_EQ(!err.empty(), c.dumped) << err;
    if (c.dumped) {
      EXPECT_FALSE(std::filesystem::is_symlink(folder / name));
      EXPECT_EQ(testing::read_file(folder / name), *encode_wav(std::vector<float>(10, 0.5f)));
      EXPECT_EQ(mode_of(folder / name), 0600u);
    }
  }
}

class ResolveNamedBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto d : {"exe", "dev", "path1", "path2"}) std::filesystem::create_directory(tmp / d);
    where.exe_dir = tmp / "exe";
    where.dev_dir = tmp / "dev";
  }
  void put(const std::filesystem::path& p) { testing::write_file(p, "#!/bin/sh\n"); }

  TempDir tmp;
  BinarySearch where;
  ScopedEnv bin{"TW_WHISPER_BIN", std::nullopt};
  ScopedEnv path{"PATH", (tmp / "path1").string() + ":" + (tmp / "path2").string()};
};

TEST_F(ResolveNamedBinary, StepsInOrder) {
  const std::string dev_name = "whisper-server-x86_64-unknown-linux-gnu";
  auto missing = resolve_named_binary("whisper-server", where);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "whisper-server not found (checked TW_WHISPER_BIN, " + (tmp / "dev" / dev_name).string() +
                                 ", PATH); run scripts/fetch-whisper-cpp.sh");

  // The script the text names is there to run.
  const std::filesystem::path script = std::filesystem::path(TW_SOURCE_DIR) / "scripts" / "fetch-whisper-cpp.sh";
  EXPECT_EQ(::access(script.c_str(), X_OK), 0) << script;

  put(tmp / "path2" / "whisper-server");
  EXPECT_EQ(*resolve_named_binary("whisper-server", where), tmp / "path2" / "whisper-server");
  std::filesystem::create_directory(tmp / "path1" / "whisper-server");  // folders do not count
  EXPECT_EQ(*resolve_named_binary("whisper-server", where), tmp / "path2" / "whisper-server");
  put(tmp / "dev" / dev_name);
  EXPECT_EQ(*resolve_named_binary("whisper-server", where), tmp / "dev" / dev_name);
  put(tmp / "exe" / "whisper-server");
  EXPECT_EQ(*resolve_named_binary("whisper-server", where), tmp / "exe" / "whisper-server");

  put(tmp / "chosen");
  ScopedEnv env("TW_WHISPER_BIN", (tmp / "chosen").string());
  EXPECT_EQ(*resolve_named_binary("whisper-server", where), tmp / "chosen");
}

TEST_F(ResolveNamedBinary, WhisperBinDecidesAloneAndOnlyForThePlainServer) {
  put(tmp / "exe" / "whisper-server");
  put(tmp / "path1" / "whisper-server-vk");
  ScopedEnv env("TW_WHISPER_BIN", (tmp / "nowhere").string());
  auto r = resolve_named_binary("whisper-server", where);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "TW_WHISPER_BIN does not exist: " + (tmp / "nowhere").string());
  EXPECT_EQ(*resolve_named_binary("whisper-server-vk", where), tmp / "path1" / "whisper-server-vk");

  ScopedEnv folder("TW_WHISPER_BIN", (tmp / "exe").string());
  EXPECT_FALSE(resolve_named_binary("whisper-server", where).has_value());
  ScopedEnv invalid("TW_WHISPER_BIN", "\xff");  // not text: counts as unset
  EXPECT_EQ(*resolve_named_binary("whisper-server", where), tmp / "exe" / "whisper-server");
}

TEST_F(ResolveNamedBinary, EmptyPathEntryIsTheCurrentFolder) {
  where.exe_dir.reset();
  put(tmp / "whisper-server");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  ScopedEnv env("PATH", (tmp / "path1").string() + "::" + (tmp / "path2").string());
  auto r = resolve_named_binary("whisper-server", where);
  std::filesystem::current_path(old);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, std::filesystem::path("./whisper-server"));
}

TEST(ResolveNamedBinaryDefaults, LookBesideTheExecutableAndInTheSourceTree) {
  auto where = default_binary_search();
  ASSERT_TRUE(where.exe_dir.has_value());
  EXPECT_EQ(*where.exe_dir, std::filesystem::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(dev_fallback_path("whisper-server", where), testing::real_server());
}

TEST(FreePort, GivesABindableLoopbackPort) {
  auto port = free_port();
  ASSERT_TRUE(port.has_value()) << port.error();
  EXPECT_GT(*port, 0);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(*port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST(SidecarPattern, EscapesEveryRegularExpressionCharacter) {
  EXPECT_EQ(sidecar_pattern("/opt/tw/whisper-server"), "^/opt/tw/whisper-server");
  EXPECT_EQ(sidecar_pattern(R"(\.^$|?*+()[]{})"), R"(^\\\.\^\$\|\?\*\+\(\)\[\]\{\})");
  EXPECT_EQ(sidecar_pattern("/a.b+c(1)[x]/s"), R"(^/a\.b\+c\(1\)\[x\]/s)");
}

TEST(SamePath, ComparesComponents) {
  EXPECT_TRUE(same_path("/m/a.bin", "/m//a.bin"));
  EXPECT_TRUE(same_path("/m/./a.bin", "/m/a.bin"));
  EXPECT_TRUE(same_path("/m/d/", "/m/d"));
  EXPECT_FALSE(same_path("/m/a.bin", "/m/b.bin"));
  EXPECT_FALSE(same_path("/m/../m/a.bin", "/m/a.bin"));
  EXPECT_FALSE(same_path("m/a.bin", "/m/a.bin"));
}

TEST(VkIndexCell, IsSetOnce) {
  VkIndexCell cell;
  EXPECT_FALSE(cell.get().has_value());
  EXPECT_TRUE(cell.set(std::nullopt));
  EXPECT_FALSE(cell.set(3));
  ASSERT_TRUE(cell.get().has_value());
  EXPECT_FALSE(cell.get()->has_value());
}

}  // namespace
}  // namespace tw::stt
