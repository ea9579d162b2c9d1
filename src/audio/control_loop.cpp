// "tw-audio-control": opens the configured device's stream on Start, closes it on Stop.

#include <cstdlib>

#include "audio/capture.h"
#include "audio/forwarder.h"
#include "audio/ingest.h"
#include "common/diag.h"
#include "common/format.h"
#include "platform/app_handle.h"

namespace tw::audio {

using platform::InputDevice;
using StreamPtr = std::unique_ptr<platform::InputStream>;

void on_stream_error(AppHandle& app, const std::string& error) {
  diag(tw::format("audio input stream error: {}", error));
  (void)app.emit("error", {{"code", "mic"},
                           {"message", tw::format("microphone stream error: {}", error)}});
}

namespace {

// Making a host costs PortAudio a fresh scan of every ALSA device (90 to 300 ms here),
// which would cut the start of a dictation, so the host is made before the first start
// (prepare) and kept. A start that does not find its device in a kept host looks once at a
// fresh one, since devices may have come since; a start that fails leaves the host stale,
// so the next start sees the devices afresh. Either way a start makes at most one host.
struct Hosts {
  platform::HostFactory make;
  std::unique_ptr<platform::AudioHost> host;
  bool stale = false;
  bool made_now = false;  // this start made the current host

  void begin_start() { made_now = false; }
  platform::AudioHost& get() {
    if (!host || stale) return fresh();
    return *host;
  }
  platform::AudioHost& fresh() {
    host.reset();  // before the new one: the layer counts its users
    host = make();
    stale = false;
    made_now = true;
    return *host;
  }
  void failed() { stale = true; }
};

Result<std::unique_ptr<InputDevice>> choose_device(platform::AudioHost& host,
                                                   const std::optional<std::string>& name) {
  if (!name) {
    auto device = host.default_input_device();
    if (!device) return Failure("no input device available");
    return device;
  }
  auto devices = host.input_devices();
  if (!devices) return Failure(tw::format("could not enumerate input devices: {}", devices.error()));
  for (auto& device : *devices) {
    auto n = device->name();
    if (n && *n == *name) return std::move(device);
  }
  return Failure(tw::format("input device \"{}\" not found", *name));
}

// The stream for one sample type T: its buffers go through `state.ingest` with `convert`.
template <class T, class Convert>
Result<StreamPtr> build_input_stream(InputDevice& device, const platform::InputConfig& config,
                                     CaptureState state, Convert convert, AppHandle& app) {
  auto data = [state = std::move(state), convert](platform::SampleBuffer buffer) mutable {
    if (auto* samples = std::get_if<std::span<const T>>(&buffer)) state.ingest(*samples, convert);
  };
  AppHandle* handle = &app;
  auto stream = device.build_input_stream(
      config, std::move(data), [handle](std::string e) { on_stream_error(*handle, e); });
  if (!stream) return Failure(tw::format("could not build input stream: {}", stream.error()));
  return stream;
}

Result<StreamPtr> build_for_format(InputDevice& device, const platform::InputConfig& config,
                                   CaptureState state, AppHandle& app) {
  using platform::SampleFormat;
  switch (config.format) {
    case SampleFormat::I16:
      return build_input_stream<std::int16_t>(device, config, std::move(state), i16_to_f32, app);
    case SampleFormat::U16:
      return build_input_stream<std::uint16_t>(device, config, std::move(state), u16_to_f32, app);
    case SampleFormat::F32:
      return build_input_stream<float>(device, config, std::move(state), identity_f32, app);
    default:
      return Failure(tw::format("unsupported input sample format: {}",
                                platform::sample_format_name(config.format)));
  }
}

// Steps after the stream is dropped: device, configuration, forwarder, stream. The
// forwarder starts before the stream is built; a failure after that closes its channel.
Result<StreamPtr> open_stream(StartArgs& args, Hosts& hosts) {
  hosts.begin_start();
  auto device = choose_device(hosts.get(), args.device_name);
  if (!device && !hosts.made_now) device = choose_device(hosts.fresh(), args.device_name);
  if (!device) return Failure(device.error());
  auto config = (*device)->default_input_config();
  if (!config) return Failure(tw::format("could not read default input config: {}", config.error()));
  if (config->channels == 0) return Failure("input device reports zero channels");
  auto [tx, rx] = rt::unbounded<std::vector<float>>();
  if (!spawn_forwarder(std::move(rx), config->sample_rate, args.pipeline_handle)) {
    diag("failed to spawn audio forwarder thread");
    std::abort();
  }
  auto stream = build_for_format(**device, *config, CaptureState(std::move(tx), config->channels),
                                 *args.app_handle);
  if (!stream) return stream;
  if (auto played = (*stream)->play(); !played) {
    return Failure(tw::format("could not start input stream: {}", played.error()));
  }
  return stream;
}

void handle_start(StartArgs& args, Hosts& hosts, StreamPtr& current) {
  current.reset();
  auto stream = open_stream(args, hosts);
  if (!stream) {
    hosts.failed();
    (void)args.reply.send(Failure(stream.error()));
    return;
  }
  // A requester that gave up gets no stream and no answer.
  if (args.abandoned->load()) return;
  current = std::move(*stream);
  (void)args.reply.send(Result<void>{});
}

}  // namespace

void control_loop(rt::Receiver<Ctl> rx, platform::HostFactory host) {
  Hosts hosts{std::move(host), nullptr};
  StreamPtr current;
  while (auto msg = rx.recv()) {
    if (auto* start = std::get_if<ctl::Start>(&*msg)) {
      handle_start(*start->args, hosts, current);
    } else if (std::holds_alternative<ctl::Prepare>(*msg)) {
      (void)hosts.get();
    } else {
      current.reset();
    }
  }
  current.reset();
}

}  // namespace tw::audio
