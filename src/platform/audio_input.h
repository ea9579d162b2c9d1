#pragma once
// The audio input layer: a host with input devices, each with a name and a default input
// configuration, on which an input stream is built with a data and an error callback and
// then started. The Linux backend is PortAudio (audio_portaudio.cpp); tests script their
// own layer.
//
// Threads: a host, its devices and streams are used by one thread at a time (the audio
// control thread). The callbacks run on the layer's callback thread, never concurrently
// with each other; neither runs any more once the stream's destructor has returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace tw::platform {

enum class SampleFormat { I8, U8, I16, U16, I24, I32, F32, F64 };

// Lower-case names ("i16", "u16", "f32", ...), as the capture's error texts show them.
std::string_view sample_format_name(SampleFormat f);

struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;  // Hz
  SampleFormat format = SampleFormat::F32;
};

// One callback buffer of interleaved samples; its type is the stream's sample format.
using SampleBuffer = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>,
                                  std::span<const float>>;
using DataCallback = std::function<void(SampleBuffer)>;
using ErrorCallback = std::function<void(std::string error)>;

class InputStream {
 public:
  // Closes the stream; no callback runs after it returns.
  virtual ~InputStream() = default;
  // Starts delivering buffers; the failure text otherwise.
  virtual Result<void> play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // The device's name, or why it cannot be read.
  virtual Result<std::string> name() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // A stream in `config` (format I16, U16 or F32) with the layer's default buffer size;
  // not started yet. Only buffers of the format's type reach `data`.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                  DataCallback data,
                                                                  ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Devices that support input, in the host's order, or why they cannot be listed.
  virtual Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() = 0;
  // The default input device; null when there is none.
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// Gives the layer's default host. A host lists the devices present when it was made, so a
// new one is asked for whenever the devices must be seen afresh.
using HostFactory = std::function<std::unique_ptr<AudioHost>()>;

// The PortAudio host (Debian's build: ALSA, which reaches PulseAudio and PipeWire through
// the "pulse" and "default" devices). The default input configuration of a device is its
// default sample rate, its input channels capped at two, and 32-bit float samples: PortAudio
// converts from the device's own format, which it does not reveal.
std::unique_ptr<AudioHost> portaudio_host();

}  // namespace tw::platform
