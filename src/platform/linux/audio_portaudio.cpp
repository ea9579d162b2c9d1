// The audio input layer over PortAudio. Every host initialises PortAudio (reference
// counted by the library) and its devices and streams keep that alive, so a new host sees
// the devices present at that moment.

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "common/format.h"
#include "platform/audio_input.h"

namespace tw::platform {

std::string_view sample_format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::U8: return "u8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::U16: return "u16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

namespace {

void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack(const char*) {}

// PortAudio's scan of the devices makes ALSA report every device it cannot open and JACK
// try to start a server and describe its failure, hundreds of lines on standard error. A
// failure that matters reaches the user in our own words (the capture's error texts).
void quiet_the_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(ignore_alsa);
    jack_set_error_function(ignore_jack);
    jack_set_info_function(ignore_jack);
  });
}

// PortAudio counts its users, but its start and end are not safe to run at once: a
// capture's control thread drops its host on its own time while another thread may be
// making one, and the end then frees the device list the start is filling.
std::mutex& session_mu() {
  static std::mutex mu;
  return mu;
}

PaError start_session() {
  quiet_the_libraries();
  std::lock_guard lk(session_mu());
  return Pa_Initialize();
}

class Session {
 public:
  Session() : init_(start_session()) {}
  ~Session() {
    if (init_ != paNoError) return;
    std::lock_guard lk(session_mu());
    Pa_Terminate();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Result<void> ok() const {
    if (init_ != paNoError) return Failure(Pa_GetErrorText(init_));
    return {};
  }

 private:
  PaError init_;
};

// What the callbacks see; lives until the stream is closed.
struct StreamContext {
  DataCallback data;
  ErrorCallback error;
  int channels = 1;
  bool int16 = false;
  std::atomic<bool> closing{false};
};

int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
              PaStreamCallbackFlags, void* user) {
  auto* ctx = static_cast<StreamContext*>(user);
  if (input == nullptr) return paContinue;
  std::size_t n = frames * static_cast<std::size_t>(ctx->channels);
  if (ctx->int16) {
    ctx->data(std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), n));
  } else {
    ctx->data(std::span<const float>(static_cast<const float*>(input), n));
  }
  return paContinue;
}

// PortAudio has no error callback: a stream that ends without being closed by us (the
// device went away, the callback thread failed) is the error that gets reported.
void on_finished(void* user) {
  auto* ctx = static_cast<StreamContext*>(user);
  if (!ctx->closing.load()) ctx->error("the input stream stopped unexpectedly");
}

class PaInput final : public InputStream {
 public:
  PaInput(std::shared_ptr<Session> session, PaStream* stream, std::unique_ptr<StreamContext> ctx)
      : session_(std::move(session)), stream_(stream), ctx_(std::move(ctx)) {}
  ~PaInput() override {
    ctx_->closing.store(true);
    Pa_CloseStream(stream_);
  }
  Result<void> play() override {
    if (PaError e = Pa_StartStream(stream_); e != paNoError) return Failure(Pa_GetErrorText(e));
    return {};
  }

 private:
  std::shared_ptr<Session> session_;
  PaStream* stream_;
  std::unique_ptr<StreamContext> ctx_;
};

class PaDevice final : public InputDevice {
 public:
  PaDevice(std::shared_ptr<Session> session, PaDeviceIndex index)
      : session_(std::move(session)), index_(index) {}

  Result<std::string> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr || info->name == nullptr) return Failure("device name unavailable");
    return std::string(info->name);
  }

  Result<InputConfig> default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr) return Failure("device information unavailable");
    if (info->defaultSampleRate < 1) return Failure("the device reports no sample rate");
    InputConfig c;
    c.channels = static_cast<std::uint16_t>(std::clamp(info->maxInputChannels, 0, 2));
    c.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    c.format = SampleFormat::F32;
    return c;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                          DataCallback data,
                                                          ErrorCallback error) override;

 private:
  std::shared_ptr<Session> session_;
  PaDeviceIndex index_;
};

Result<std::unique_ptr<InputStream>> PaDevice::build_input_stream(const InputConfig& config,
                                                                  DataCallback data,
                                                                  ErrorCallback error) {
  if (config.format != SampleFormat::I16 && config.format != SampleFormat::F32) {
    return Failure(tw::format("{} samples are not supported", sample_format_name(config.format)));
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
  if (info == nullptr) return Failure("device information unavailable");
  auto ctx = std::make_unique<StreamContext>();
  ctx->data = std::move(data);
  ctx->error = std::move(error);
  ctx->channels = config.channels;
  ctx->int16 = config.format == SampleFormat::I16;
  PaStreamParameters in{index_, config.channels, ctx->int16 ? paInt16 : paFloat32,
                        info->defaultLowInputLatency, nullptr};
  PaStream* stream = nullptr;
  PaError e = Pa_OpenStream(&stream, &in, nullptr, config.sample_rate,
                            paFramesPerBufferUnspecified, paNoFlag, on_buffer, ctx.get());
  if (e != paNoError) return Failure(Pa_GetErrorText(e));
  Pa_SetStreamFinishedCallback(stream, on_finished);
  return std::make_unique<PaInput>(session_, stream, std::move(ctx));
}

class PaHost final : public AudioHost {
 public:
  PaHost() : session_(std::make_shared<Session>()) {}

  Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    if (auto ok = session_->ok(); !ok) return Failure(ok.error());
    PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return Failure(Pa_GetErrorText(count));
    PaHostApiIndex host = Pa_GetDefaultHostApi();
    std::vector<std::unique_ptr<InputDevice>> out;
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info != nullptr && info->hostApi == host && info->maxInputChannels > 0) {
        out.push_back(std::make_unique<PaDevice>(session_, i));
      }
    }
    return out;
  }

  std::unique_ptr<InputDevice> default_input_device() override {
    if (!session_->ok()) return nullptr;
    PaDeviceIndex i = Pa_GetDefaultInputDevice();
    if (i == paNoDevice) return nullptr;
    return std::make_unique<PaDevice>(session_, i);
  }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<AudioHost> portaudio_host() { return std::make_unique<PaHost>(); }

}  // namespace tw::platform
