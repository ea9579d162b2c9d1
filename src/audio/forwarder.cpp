#include "audio/forwarder.h"

#include <pthread.h>

#include <optional>
#include <system_error>
#include <thread>

#include "audio/resampling.h"
#include "common/diag.h"
#include "common/format.h"

namespace tw::audio {

void forward_samples(SampleRx rx, std::uint32_t rate, pipeline::PipelineHandle pipeline) {
  std::optional<Resampling> rs;
  if (auto r = Resampling::create(rate); r) {
    rs.emplace(std::move(*r));
  } else {
    diag(tw::format("{}; forwarding at device rate", r.error()));
  }
  bool convert = rs && !rs->passthrough();
  std::vector<float> out;
  out.reserve(1024);
  while (auto buffer = rx.recv()) {
    if (!convert) {
      if (!buffer->empty()) (void)pipeline.push_frames(std::move(*buffer));
      continue;
    }
    out.clear();
    rs->push(*buffer);
    rs->process_full_blocks(out);
    if (!out.empty()) (void)pipeline.push_frames(out);
  }
  out.clear();
  if (rs) rs->flush(out);
  if (!out.empty()) (void)pipeline.push_frames(out);
}

bool spawn_forwarder(SampleRx rx, std::uint32_t rate, pipeline::PipelineHandle pipeline) {
  try {
    std::thread([rx = std::move(rx), rate, pipeline = std::move(pipeline)]() mutable {
      // The kernel keeps 15 characters of a thread name.
      pthread_setname_np(pthread_self(), "tw-audio-forwar");
      forward_samples(std::move(rx), rate, std::move(pipeline));
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tw::audio
