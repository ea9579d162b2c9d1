#pragma once
// Device-rate mono floats to 16 kHz: libsoxr over fixed blocks of 1024 input frames, its
// delay line kept from call to call; devices at 16 kHz pass through. soxr works in chunks
// of its own, so a block may yield nothing and the next one the output of both. Owned by
// one forwarder thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/result.h"

namespace tw::audio {

inline constexpr std::uint32_t TARGET_RATE = 16000;
inline constexpr std::size_t BLOCK_FRAMES = 1024;

class Resampling {
 public:
  // The converter for `rate` Hz, or "could not create {} -> {} Hz resampler: {}".
  static Result<Resampling> create(std::uint32_t rate);
  ~Resampling();
  Resampling(Resampling&&) noexcept;
  Resampling& operator=(Resampling&&) noexcept;

  bool passthrough() const { return block_len_ == 0; }
  std::size_t block_len() const { return block_len_; }
  std::size_t queued() const { return input_.size(); }

  // Queues device-rate samples until they fill a block.
  void push(std::span<const float> samples);
  // Converts every whole queued block, appending the 16 kHz output to `out`. A block the
  // converter refuses is reported on stderr and lost.
  void process_full_blocks(std::vector<float>& out);
  // End of stream: pads the tail with zeros to at least two blocks, one of them all zeros,
  // converts them, then drains the converter of everything it still holds. No samples may
  // be pushed after it.
  void flush(std::vector<float>& out);

 private:
  struct Soxr;
  Resampling(std::unique_ptr<Soxr> soxr, std::uint32_t rate);
  void drain(std::vector<float>& out);

  std::vector<float> input_;
  std::vector<float> block_;
  std::unique_ptr<Soxr> resampler_;
  std::size_t block_len_ = 0;
  std::size_t max_out_ = 0;  // output room for one block
};

}  // namespace tw::audio
