#pragma once
// The forwarder thread "tw-audio-forward" of one capture: takes the callback's mono
// buffers at the device rate, converts them to 16 kHz and sends them to the pipeline as
// Frames; when the sample channel closes it flushes the converter and ends.

#include <cstdint>

#include "audio/ingest.h"
#include "pipeline/handle.h"

namespace tw::audio {

// The forwarder's body, on the calling thread: returns after the channel closed and the
// flush was sent. Failed sends (the pipeline is gone) are ignored.
void forward_samples(SampleRx rx, std::uint32_t rate, pipeline::PipelineHandle pipeline);

// Starts forward_samples on a detached thread; false when the thread cannot be started.
bool spawn_forwarder(SampleRx rx, std::uint32_t rate, pipeline::PipelineHandle pipeline);

}  // namespace tw::audio
