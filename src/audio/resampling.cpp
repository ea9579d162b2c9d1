#include "audio/resampling.h"

#include <soxr.h>

#include <algorithm>

#include "common/diag.h"
#include "common/format.h"

namespace tw::audio {

struct Resampling::Soxr {
  soxr_t s = nullptr;
  ~Soxr() {
    if (s) soxr_delete(s);
  }
};

Resampling::Resampling(std::unique_ptr<Soxr> soxr, std::uint32_t rate)
    : resampler_(std::move(soxr)) {
  input_.reserve(2 * BLOCK_FRAMES);
  block_.reserve(BLOCK_FRAMES);
  if (resampler_) {
    block_len_ = BLOCK_FRAMES;
    max_out_ = BLOCK_FRAMES * TARGET_RATE / rate + 16;
  }
}

Resampling::~Resampling() = default;
Resampling::Resampling(Resampling&&) noexcept = default;
Resampling& Resampling::operator=(Resampling&&) noexcept = default;

Result<Resampling> Resampling::create(std::uint32_t rate) {
  if (rate == TARGET_RATE) return Resampling(nullptr, rate);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // Minimum phase keeps the filter delay short (about 90 output samples), so the speech
  // reaches the pipeline soon after it was said.
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
  soxr_error_t err = nullptr;
  auto conv = std::make_unique<Soxr>();
  conv->s = soxr_create(rate, TARGET_RATE, 1, &err, &io, &quality, nullptr);
  if (err != nullptr || conv->s == nullptr) {
    return Failure(tw::format("could not create {} -> {} Hz resampler: {}", rate, TARGET_RATE,
                              err ? err : "unknown error"));
  }
  return Resampling(std::move(conv), rate);
}

void Resampling::push(std::span<const float> samples) {
  input_.insert(input_.end(), samples.begin(), samples.end());
}

void Resampling::process_full_blocks(std::vector<float>& out) {
  if (passthrough()) return;
  while (input_.size() >= block_len_) {
    block_.assign(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(block_len_));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(block_len_));
    std::size_t start = out.size(), consumed = 0, produced = 0;
    out.resize(start + max_out_);
    soxr_error_t err = soxr_process(resampler_->s, block_.data(), block_len_, &consumed,
                                    out.data() + start, max_out_, &produced);
    out.resize(start + (err ? 0 : produced));
    if (err) diag(tw::format("resample error: {}", err));
  }
}

void Resampling::flush(std::vector<float>& out) {
  if (passthrough()) {
    out.insert(out.end(), input_.begin(), input_.end());
    input_.clear();
    return;
  }
  std::size_t blocks = (input_.size() + block_len_ - 1) / block_len_;
  input_.resize(block_len_ * std::max<std::size_t>(2, blocks + 1), 0.0f);
  process_full_blocks(out);
  drain(out);
}

// soxr holds back more than the zero blocks push out (up to about 60 ms at 96 kHz): told
// that the input has ended, it gives the rest over as many calls as it needs.
void Resampling::drain(std::vector<float>& out) {
  for (;;) {
    std::size_t start = out.size(), produced = 0;
    out.resize(start + max_out_);
    soxr_error_t err = soxr_process(resampler_->s, nullptr, 0, nullptr, out.data() + start, max_out_, &produced);
    out.resize(start + (err ? 0 : produced));
    if (err) diag(tw::format("resample error: {}", err));
    if (err || produced == 0) return;
  }
}

}  // namespace tw::audio
