#pragma once
// The utterance as a WAV file: 16-bit signed PCM, one channel, 16000 Hz, built in memory.

#include <span>
#include <string>

#include "common/result.h"

namespace tw::stt {

// The rate of every utterance, as the pipeline holds it and the server is sent it.
inline constexpr unsigned kSampleRate = 16000;

// Each sample is clamped to [-1, 1], multiplied by 32767 in single precision and truncated
// toward zero (NaN gives 0), so -1.0 gives -32767, never -32768. Fails with
// "wav encode: {}" when the data would not fit the format's 32-bit sizes. Any thread.
Result<std::string> encode_wav(std::span<const float> samples);

}  // namespace tw::stt
