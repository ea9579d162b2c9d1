#pragma once
// The speech-to-text module: the whisper-server child and its lifecycle, the Vulkan
// device probe, the transcription request and the orphan sweep.

#include "stt/binary.h"
#include "stt/engine.h"
#include "stt/inference.h"
#include "stt/reap.h"
#include "stt/vulkan.h"
#include "stt/wav.h"
