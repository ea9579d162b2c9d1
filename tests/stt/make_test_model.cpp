// Writes a tiny speech model with random weights in the ggml file layout that
// whisper-server loads: magic, hyper-parameters, mel filters, vocabulary, named tensors.
// The weights mean nothing, but the decoder is steered so that answers are short and
// predictable: its blocks add nothing, so the final layer norm sees only the token and
// position embeddings, and the position embedding dominates two dimensions that carry
// the logits. Early positions make the language token "no" win detection and the text
// token " w500" win decoding; from kEndPosition on, end-of-text wins.
//
// Usage: tw_make_test_model <output file> [seed]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kVocab = 51865;  // multilingual: 99 language tokens
constexpr int32_t kAudioCtx = 1500;
constexpr int32_t kState = 64;
constexpr int32_t kHeads = 2;
constexpr int32_t kLayers = 1;
constexpr int32_t kTextCtx = 448;
constexpr int32_t kMels = 80;
constexpr int32_t kFft = 201;
constexpr int32_t kFileVocab = 1024;  // the rest are added by the loader as extra tokens
constexpr int32_t kSpaceToken = 220;  // the loader suppresses " " by id lookup
constexpr int32_t kWinningToken = 500;
constexpr int32_t kEot = 50257;
constexpr int32_t kSot = 50258;
constexpr int32_t kNorwegianToken = kSot + 1 + 29;
constexpr int32_t kFirstTimestamp = 50364;
constexpr int32_t kEndPosition = 12;
constexpr float kPositionScale = 100.0f;
constexpr float kNormGain = 6.0f;

enum class Type : int32_t { F32 = 0, F16 = 1 };

uint16_t to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000u;
  int32_t exp = static_cast<int32_t>((x >> 23) & 0xff) - 127 + 15;
  uint32_t mant = x & 0x7fffffu;
  if (exp <= 0) return static_cast<uint16_t>(sign);  // tiny values flush to zero
  if (exp >= 31) return static_cast<uint16_t>(sign | 0x7bffu);
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13));
}

class Writer {
 public:
  Writer(const char* path, uint32_t seed) : out_(path, std::ios::binary), rng_(seed) {}
  bool ok() const { return static_cast<bool>(out_); }

  void i32(int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
  float noise(float scale) { return std::normal_distribution<float>(0.0f, scale)(rng_); }

  // One named tensor; `value(i)` gives element i in ggml order (ne[0] fastest).
  template <class F>
  void tensor(const std::string& name, std::vector<int32_t> ne, Type type, F value) {
    i32(static_cast<int32_t>(ne.size()));
    i32(static_cast<int32_t>(name.size()));
    i32(static_cast<int32_t>(type));
    int64_t n = 1;
    for (int32_t d : ne) {
      i32(d);
      n *= d;
    }
    bytes(name);
    for (int64_t i = 0; i < n; ++i) {
      float v = value(i);
      if (type == Type::F32) {
        f32(v);
      } else {
        uint16_t h = to_half(v);
        out_.write(reinterpret_cast<const char*>(&h), 2);
      }
    }
  }
  void random(const std::string& name, std::vector<int32_t> ne, Type type, float scale = 0.05f) {
    tensor(name, std::move(ne), type, [&](int64_t) { return noise(scale); });
  }
  void constant(const std::string& name, std::vector<int32_t> ne, float v) {
    tensor(name, std::move(ne), Type::F32, [v](int64_t) { return v; });
  }

 private:
  std::ofstream out_;
  std::mt19937 rng_;
};

void write_header(Writer& w) {
  w.i32(0x67676d6c);
  for (int32_t v : {kVocab, kAudioCtx, kState, kHeads, kLayers, kTextCtx, kState, kHeads, kLayers, kMels, 1})
    w.i32(v);
  w.i32(kMels);
  w.i32(kFft);
  for (int i = 0; i < kMels * kFft; ++i) w.f32(std::fabs(w.noise(0.01f)));
  w.i32(kFileVocab);
  for (int32_t i = 0; i < kFileVocab; ++i) {
    std::string word = i == kSpaceToken ? " " : " w" + std::to_string(i);
    w.i32(static_cast<int32_t>(word.size()));
    w.bytes(word);
  }
}

// The blocks shared by encoder and decoder layers.
void write_block(Writer& w, const std::string& p, bool with_ln, bool silent = false) {
  const int32_t s = kState;
  if (with_ln) {
    w.constant(p + "_ln.weight", {s}, 1.0f);
    w.constant(p + "_ln.bias", {s}, 0.0f);
  }
  w.random(p + ".query.weight", {s, s}, Type::F16);
  w.random(p + ".query.bias", {s}, Type::F32);
  w.random(p + ".key.weight", {s, s}, Type::F16);
  w.random(p + ".value.weight", {s, s}, Type::F16);
  w.random(p + ".value.bias", {s}, Type::F32);
  if (silent) {
    w.tensor(p + ".out.weight", {s, s}, Type::F16, [](int64_t) { return 0.0f; });
    w.constant(p + ".out.bias", {s}, 0.0f);
  } else {
    w.random(p + ".out.weight", {s, s}, Type::F16);
    w.random(p + ".out.bias", {s}, Type::F32);
  }
}

void write_mlp(Writer& w, const std::string& p, bool silent = false) {
  const int32_t s = kState;
  w.constant(p + ".mlp_ln.weight", {s}, 1.0f);
  w.constant(p + ".mlp_ln.bias", {s}, 0.0f);
  w.random(p + ".mlp.0.weight", {s, 4 * s}, Type::F16);
  w.random(p + ".mlp.0.bias", {4 * s}, Type::F32);
  if (silent) {
    w.tensor(p + ".mlp.2.weight", {4 * s, s}, Type::F16, [](int64_t) { return 0.0f; });
    w.constant(p + ".mlp.2.bias", {s}, 0.0f);
  } else {
    w.random(p + ".mlp.2.weight", {4 * s, s}, Type::F16);
    w.random(p + ".mlp.2.bias", {s}, Type::F32);
  }
}

void write_encoder(Writer& w) {
  const int32_t s = kState;
  w.random("encoder.positional_embedding", {s, kAudioCtx}, Type::F32);
  w.random("encoder.conv1.weight", {3, kMels, s}, Type::F16);
  w.random("encoder.conv1.bias", {1, s}, Type::F32);
  w.random("encoder.conv2.weight", {3, s, s}, Type::F16);
  w.random("encoder.conv2.bias", {1, s}, Type::F32);
  w.constant("encoder.ln_post.weight", {s}, 1.0f);
  w.constant("encoder.ln_post.bias", {s}, 0.0f);
  for (int i = 0; i < kLayers; ++i) {
    std::string p = "encoder.blocks." + std::to_string(i);
    write_mlp(w, p);
    write_block(w, p + ".attn", false);
    w.constant(p + ".attn_ln.weight", {s}, 1.0f);
    w.constant(p + ".attn_ln.bias", {s}, 0.0f);
  }
}

// Elements 0 and 1 of a token's embedding row: its logit is about
// 34 * (e0 - e1) at early positions and 34 * (e1 - e0) from kEndPosition on.
std::pair<float, float> steered_row(int32_t token) {
  if (token == kWinningToken) return {1.0f, 0.0f};
  if (token == kNorwegianToken) return {0.5f, 0.0f};
  if (token == kEot) return {0.0f, 1.0f};
  if (token >= kFirstTimestamp) return {-1.0f, -0.5f};
  return {0.0f, 0.0f};
}

void write_decoder(Writer& w) {
  const int32_t s = kState;
  w.tensor("decoder.positional_embedding", {s, kTextCtx}, Type::F32, [](int64_t i) {
    int64_t dim = i % kState;
    float sign = i / kState < kEndPosition ? 1.0f : -1.0f;
    return dim == 0 ? sign * kPositionScale : dim == 1 ? -sign * kPositionScale : 0.0f;
  });
  w.tensor("decoder.token_embedding.weight", {s, kVocab}, Type::F16, [&](int64_t i) {
    auto [e0, e1] = steered_row(static_cast<int32_t>(i / s));
    return i % s == 0 ? e0 : i % s == 1 ? e1 : w.noise(0.05f);
  });
  w.tensor("decoder.ln.weight", {s}, Type::F32, [](int64_t i) { return i < 2 ? kNormGain : 0.0f; });
  w.constant("decoder.ln.bias", {s}, 0.0f);
  for (int i = 0; i < kLayers; ++i) {
    std::string p = "decoder.blocks." + std::to_string(i);
    write_mlp(w, p, true);
    write_block(w, p + ".attn", true, true);
    write_block(w, p + ".cross_attn", true, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output file> [seed]\n", argv[0]);
    return 2;
  }
  uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
  Writer w(argv[1], seed);
  write_header(w);
  write_encoder(w);
  write_decoder(w);
  if (!w.ok()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
