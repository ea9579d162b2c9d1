#include "vad/silero.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/format.h"
#include "vad/session.h"

namespace tw::vad {

namespace {

constexpr std::size_t kContext = 64;
constexpr std::size_t kState = 2 * 1 * 128;
constexpr std::array<int64_t, 2> kInputShape{1, kContext + FRAME};
constexpr std::array<int64_t, 3> kStateShape{2, 1, 128};
constexpr std::array<int64_t, 2> kOutputShape{1, 1};
constexpr const char* kInputNames[] = {"input", "state", "sr"};
constexpr const char* kOutputNames[] = {"output", "stateN"};

template <class T, std::size_t N, std::size_t R>
Ort::Value wrap(const Ort::MemoryInfo& mem, std::array<T, N>& buf,
                const std::array<int64_t, R>& shape) {
  return Ort::Value::CreateTensor<T>(mem, buf.data(), N, shape.data(), R);
}

}  // namespace

// Every tensor sits over a buffer of its own, so a frame costs one copy into the input
// and one run, with no allocation. The state ping-pongs between two buffers: each run
// reads one and writes the other.
struct SileroProbe::Impl {
  std::unique_ptr<Ort::Session> session;
  std::array<float, kContext + FRAME> input{};
  std::array<std::array<float, kState>, 2> state{};
  std::array<int64_t, 1> sr{16000};
  std::array<float, 1> output{};
  std::array<Ort::Value, 2> state_values{Ort::Value{nullptr}, Ort::Value{nullptr}};
  Ort::Value input_value{nullptr}, sr_value{nullptr}, output_value{nullptr};
  int current = 0;

  void bind() {
    auto mem = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    input_value = wrap(mem, input, kInputShape);
    state_values[0] = wrap(mem, state[0], kStateShape);
    state_values[1] = wrap(mem, state[1], kStateShape);
    sr_value = Ort::Value::CreateTensor<int64_t>(mem, sr.data(), 1, nullptr, 0);
    output_value = wrap(mem, output, kOutputShape);
  }
};

SileroProbe::SileroProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SileroProbe::~SileroProbe() = default;

Result<std::unique_ptr<SileroProbe>> SileroProbe::create(std::span<const unsigned char> model) {
  auto session = detail::build_session(model);
  if (!session) return fail(session.error());
  auto impl = std::make_unique<Impl>();
  impl->session = std::move(*session);
  try {
    impl->bind();
  } catch (const Ort::Exception& e) {
    return fail(e.what());
  }
  return std::unique_ptr<SileroProbe>(new SileroProbe(std::move(impl)));
}

Result<float> SileroProbe::prob(std::span<const float> frame) {
  if (frame.size() != FRAME) return fail(format("frame of {} samples, expected {}", frame.size(), FRAME));
  Impl& m = *impl_;
  // The last 64 samples of the previous input lead the new frame.
  std::copy(m.input.end() - kContext, m.input.end(), m.input.begin());
  std::copy(frame.begin(), frame.end(), m.input.begin() + kContext);
  const OrtValue* inputs[] = {m.input_value, m.state_values[m.current], m.sr_value};
  OrtValue* outputs[] = {m.output_value, m.state_values[1 - m.current]};
  Ort::Status status{Ort::GetApi().Run(*m.session, nullptr, kInputNames, inputs, 3,
                                       kOutputNames, 2, outputs)};
  if (!status.IsOK()) return fail(status.GetErrorMessage());
  m.current = 1 - m.current;
  return m.output[0];
}

Result<void> prewarm(std::span<const unsigned char> model) {
  auto probe = SileroProbe::create(model);
  if (!probe) return fail(probe.error());
  const std::array<float, FRAME> silence{};
  if (auto p = (*probe)->prob(silence); !p) return fail(p.error());
  return {};
}

bool prewarmed() { return detail::shared_env_exists(); }

}  // namespace tw::vad
