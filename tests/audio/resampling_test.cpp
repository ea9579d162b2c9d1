// Resampling to 16 kHz and the forwarder: block handling, the flush, passthrough, a
// converter that cannot be made, a gone pipeline, and the quality of the conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/forwarder.h"
#include "audio/resampling.h"

namespace tw::audio {
namespace {

std::vector<float> sine(double freq, double rate, double seconds, float amplitude) {
  std::vector<float> v(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * freq * i / rate));
  }
  return v;
}

// Runs the forwarder over `buffers` (the stream then closes) and gives the sizes of the
// Frames it sent, and their samples end to end.
struct Forwarded {
  std::vector<std::size_t> sends;
  std::vector<float> samples;
};
Forwarded forward(std::uint32_t rate, const std::vector<std::vector<float>>& buffers) {
  auto [tx, rx] = rt::unbounded<std::vector<float>>();
  for (const auto& b : buffers) tx.send(b);
  { auto closed = std::move(tx); }
  auto [handle, pipeline] = pipeline::command_channel();
  // The pipeline's channel is bounded: read it while the forwarder runs.
  std::thread forwarder(forward_samples, std::move(rx), rate, std::move(handle));
  Forwarded out;
  while (auto cmd = pipeline.recv()) {
    auto& f = std::get<pipeline::cmd::Frames>(*cmd);
    out.sends.push_back(f.samples.size());
    out.samples.insert(out.samples.end(), f.samples.begin(), f.samples.end());
  }
  forwarder.join();
  return out;
}

// What a fresh converter makes of `input` padded with zeros to `blocks` whole blocks.
std::vector<float> converted(std::uint32_t rate, std::vector<float> input, std::size_t blocks) {
  auto r = Resampling::create(rate);
  input.resize(blocks * BLOCK_FRAMES, 0.0f);
  r->push(input);
  std::vector<float> out;
  r->process_full_blocks(out);
  return out;
}

TEST(Forwarder, SendsPerBufferAndFlushesAtTheEnd) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    std::vector<std::size_t> buffers;
    std::size_t sends;  // with the flush
  };
  // soxr gives the output of its first two blocks with the second one.
  const Case cases[] = {
      {"16 kHz passes each buffer, flush sends nothing", 16000, {100, 7, 300}, 3},
      {"48 kHz: a half block sends nothing before the flush", 48000, {512}, 1},
      {"48 kHz: two blocks of 512-frame buffers send once", 48000, {512, 512, 512, 512}, 2},
      {"44.1 kHz: 100 queued, only the flush sends", 44100, {100}, 1},
      {"empty stream: two blocks of zeros", 48000, {}, 1},
      {"small buffers gather into blocks", 48000, {10, 10, 2000, 10, 2000}, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<float>> buffers;
    for (std::size_t n : c.buffers) buffers.push_back(sine(440, c.rate, double(n) / c.rate, 0.5f));
    auto out = forward(c.rate, buffers);
    EXPECT_EQ(out.sends.size(), c.sends) << c.what;
    if (c.rate == 16000) {
      EXPECT_EQ(out.sends, c.buffers) << c.what;
    }
  }
}

TEST(Forwarder, PassthroughSendsBuffersUnchanged) {
  std::vector<float> a{0.5f, -0.25f, 2.0f}, b{0.125f};
  auto out = forward(16000, {a, b});
  EXPECT_EQ(out.samples, (std::vector<float>{0.5f, -0.25f, 2.0f, 0.125f}));
}

TEST(Forwarder, ConverterThatCannotBeMadeForwardsAtDeviceRate) {
  auto r = Resampling::create(0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("could not create 0 -> 16000 Hz resampler: ")) << r.error();
  std::vector<float> a{0.1f, 0.2f, 0.3f};
  ::testing::internal::CaptureStderr();
  auto out = forward(0, {a, a});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.samples, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(err, "tavlo-whisper: " + r.error() + "; forwarding at device rate\n");
}

TEST(Forwarder, KeepsDrainingWhenThePipelineIsGone) {
  auto [tx, rx] = rt::unbounded<std::vector<float>>();
  for (int i = 0; i < 200; ++i) tx.send(std::vector<float>(512, 0.1f));
  { auto closed = std::move(tx); }
  auto [handle, pipeline] = pipeline::command_channel();
  { auto gone = std::move(pipeline); }
  forward_samples(std::move(rx), 48000, std::move(handle));  // returns: nothing blocks
}

TEST(Resampling, FlushConvertsTheTailAndAtLeastOneBlockOfZeros) {
  struct Case {
    std::size_t queued;
    std::size_t blocks;
  };
  const Case cases[] = {{0, 2}, {100, 2}, {1023, 2}, {1024, 2}, {1500, 3}};
  for (std::uint32_t rate : {44100u, 48000u}) {
    for (const auto& c : cases) {
      auto tail = sine(1000, rate, double(c.queued) / rate, 0.5f);
      auto r = Resampling::create(rate);
      ASSERT_TRUE(r);
      r->push(tail);
      std::vector<float> out;
      r->flush(out);
      EXPECT_EQ(r->queued(), 0u);
      // The blocks' output, then what the drained converter still held.
      auto blocks = converted(rate, tail, c.blocks);
      ASSERT_GT(out.size(), blocks.size()) << rate << " Hz, " << c.queued << " queued";
      EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), out.begin())) << rate << " Hz, " << c.queued << " queued";
    }
  }
}

TEST(Resampling, ConvertsWholeBlocksOnlyAndPassesThroughAt16k) {
  auto r = Resampling::create(48000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->block_len(), BLOCK_FRAMES);
  std::vector<float> out;
  r->push(std::vector<float>(1000, 0.0f));
  r->process_full_blocks(out);
  EXPECT_EQ(r->queued(), 1000u);
  r->push(std::vector<float>(1100, 0.0f));
  r->process_full_blocks(out);
  EXPECT_EQ(r->queued(), 2100u - 2 * BLOCK_FRAMES);

  auto pass = Resampling::create(16000);
  ASSERT_TRUE(pass);
  EXPECT_TRUE(pass->passthrough());
  std::vector<float> none;
  pass->flush(none);
  EXPECT_TRUE(none.empty());
}

// Frequency from the zero crossings, amplitude and residual from a least-squares fit of
// a sine at that frequency, over the steady part of `v` at 16 kHz.
struct Measured {
  double freq, amplitude, residual;
};
Measured measure(const std::vector<float>& v) {
  std::size_t from = 1600, to = v.size() - 1600;
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from; i + 1 < to; ++i) {
    if (v[i] < 0 && v[i + 1] >= 0) {
      double t = i + v[i] / (v[i] - v[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  double freq = (crossings - 1) / ((last - first) / 16000.0);
  double w = 2 * std::numbers::pi * freq / 16000.0, ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (std::size_t i = from; i < to; ++i) {
    double s = std::sin(w * i), c = std::cos(w * i);
    ss += s * s, sc += s * c, cc += c * c, ys += v[i] * s, yc += v[i] * c;
  }
  double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double err = 0;
  for (std::size_t i = from; i < to; ++i) {
    double e = v[i] - (a * std::sin(w * i) + b * std::cos(w * i));
    err += e * e;
  }
  return {freq, std::hypot(a, b), std::sqrt(err / double(to - from))};
}

TEST(Resampling, SineKeepsItsFrequencyAndAmplitude) {
  for (std::uint32_t rate : {48000u, 44100u}) {
    auto in = sine(1000, rate, 2.0, 0.5f);
    std::vector<std::vector<float>> buffers;
    for (std::size_t i = 0; i < in.size(); i += 441) {
      buffers.emplace_back(in.begin() + i, in.begin() + std::min(in.size(), i + 441));
    }
    auto out = forward(rate, buffers);
    // Two seconds, plus the flush's zeros less the converter's delay.
    EXPECT_NEAR(double(out.samples.size()), 32000.0, 700.0) << rate;
    auto m = measure(out.samples);
    EXPECT_NEAR(m.freq, 1000.0, 10.0) << rate;
    EXPECT_NEAR(m.amplitude, 0.5, 0.005) << rate;
    EXPECT_LT(m.residual, 0.005) << rate << " Hz: the output is not one clean sine";
  }
}

TEST(Resampling, TheEndOfAToneComesOutAtEveryRate) {
  // Two seconds of tone in 10 ms buffers, then the stream closes: from its first audible
  // sample to its last, all but at most 1 ms of the tone is in the output, and the output
  // holds the 16 kHz worth of every input sample and flush zero: the converter kept nothing.
  for (std::uint32_t rate : {32000u, 44100u, 48000u, 96000u}) {
    auto in = sine(1000, rate, 2.0, 0.5f);
    std::vector<std::vector<float>> buffers;
    for (std::size_t i = 0; i < in.size(); i += rate / 100) {
      buffers.emplace_back(in.begin() + i, in.begin() + std::min<std::size_t>(in.size(), i + rate / 100));
    }
    auto out = forward(rate, buffers).samples;
    auto audible = [](float x) { return std::abs(x) > 0.05f; };
    auto first = std::ranges::find_if(out, audible);
    auto last = std::ranges::find_if(out.rbegin(), out.rend(), audible);
    ASSERT_NE(first, out.end()) << rate;
    std::ptrdiff_t tone = std::distance(first, last.base());
    EXPECT_GE(tone, 32000 - 16) << rate << " Hz: " << (32000 - tone) / 16.0 << " ms of the tone's end are missing";
    EXPECT_LE(tone, 32000 + 16) << rate;
    std::size_t fed = in.size() - in.size() % BLOCK_FRAMES + 2 * BLOCK_FRAMES;
    EXPECT_NEAR(double(out.size()), double(fed) * 16000 / rate, 2.0) << rate << " Hz: output held back";
  }
}

}  // namespace
}  // namespace tw::audio
