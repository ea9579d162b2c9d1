#include "vad/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "fakes/temp_dir.h"

namespace tw::vad::testing {

namespace {

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::vector<float> read_floats(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

}  // namespace

Speech speak(const std::string& sentence, double pad_seconds) {
  tw::testing::TempDir dir("tw-vad-speech");
  const auto text = dir / "sentence.txt", wav = dir / "speech.wav", raw = dir / "speech.f32";
  std::ofstream(text) << sentence;
  const std::string to_raw = " -r 16000 -c 1 -b 32 -e floating-point -t raw ";
  if (!run("espeak-ng -f " + quoted(text) + " -w " + quoted(wav)) ||
      !run("sox " + quoted(wav) + to_raw + quoted(raw) + " pad " + std::to_string(pad_seconds) +
           " " + std::to_string(pad_seconds))) {
    ADD_FAILURE() << "espeak-ng or sox failed";
    return {};
  }
  Speech s;
  s.samples = read_floats(raw);
  auto loud = [](float v) { return std::fabs(v) > 0.01f; };
  auto first = std::find_if(s.samples.begin(), s.samples.end(), loud);
  auto last = std::find_if(s.samples.rbegin(), s.samples.rend(), loud);
  s.voice_begin = static_cast<std::size_t>(first - s.samples.begin());
  s.voice_end = static_cast<std::size_t>(s.samples.rend() - last);
  return s;
}

std::vector<float> noise(std::size_t n, float amplitude, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> out(n);
  for (auto& v : out) v = dist(gen);
  return out;
}

}  // namespace tw::vad::testing
