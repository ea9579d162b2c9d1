#pragma once
// The speech-server engine: at most one whisper-server child, started on a free loopback
// port for the model in use and reused for every utterance until the model changes or the
// process has ended.
//
// Threads: every member may be called from any thread. The server slot is a mutex held
// by `prewarm` for a whole start and by `transcribe` from the reuse check until the
// answer is parsed, so those never overlap; `try_ready` and `shutdown_if_free` only try
// it. The executable lock is taken only inside `start_server`, under the slot.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/process.h"
#include "stt/inference.h"
#include "stt/vulkan.h"

namespace tw::stt {

// A running server. Destroying it kills the process and then waits for it.
struct Server {
  std::filesystem::path model;
  proc::Child child;
  std::uint16_t port = 0;

  Server(std::filesystem::path model, proc::Child child, std::uint16_t port);
  Server(Server&&) noexcept = default;
  Server& operator=(Server&&) = delete;
  ~Server();
};

// Seams for tests; the defaults are the system's own values.
struct EngineOptions {
  std::chrono::milliseconds ready_deadline{30000};
  std::chrono::milliseconds ready_interval{200};
  std::chrono::milliseconds ready_request_timeout{500};
  ProbeTiming probe;
  // The hardware tier; by default hardware::detect().tier.
  std::function<std::string()> tier;
  // The inference request's time limit for n samples; by default inference_timeout.
  std::function<std::chrono::nanoseconds(std::size_t)> request_timeout;
  // Where the discrete Vulkan device of the run is kept; by default VK_DISCRETE_INDEX.
  VkIndexCell* vk_index = nullptr;
  // The port for a start; by default free_port.
  std::function<Result<std::uint16_t>()> pick_port;
};

class SttEngine {
 public:
  explicit SttEngine(EngineOptions options = {});
  SttEngine(const SttEngine&) = delete;
  SttEngine& operator=(const SttEngine&) = delete;
  ~SttEngine();  // drops a held server

  // Starts a server for `model` and waits until it answers HTTP on a port its own process
  // listens on. Another process holding the port (it was taken between the port's choice
  // and the child's bind) is told in one line, our child is killed and the start begins
  // again on another port, a few times at most. Only for a holder of the server slot
  // (prewarm, transcribe). Errors: "model file missing: {}", the executable search's
  // text, the free-port texts, "cannot spawn {}: {}", "whisper-server exited during
  // startup: {}", "whisper-server did not become ready in time".
  Result<Server> start_server(const std::filesystem::path& model);

  // Waits for the slot; starts and stores a server when the slot is empty, otherwise does
  // nothing. Returns the start's error.
  Result<void> prewarm(const std::filesystem::path& model);

  // Keeps or replaces the server for `model`, posts the samples to "/inference" and reads
  // the answer. A failed request or an error status drops the server; an unreadable or
  // malformed successful answer keeps it.
  Result<Transcript> transcribe(const std::filesystem::path& model, std::span<const float> samples,
                                std::string_view language, std::string_view prompt);

  // get_stt_ready: false while the slot is busy, else whether it holds a server.
  bool try_ready();
  // The exit handler: drops the server when the slot is free; leaves it running otherwise.
  void shutdown_if_free();

  // The held server's process id (waits for the slot); for tests and benchmarks.
  std::optional<pid_t> server_pid();
  std::optional<std::uint16_t> server_port();
  // The executable chosen for this run, once chosen.
  std::optional<std::filesystem::path> chosen_binary();

 private:
  Result<std::filesystem::path> choose_binary();
  std::optional<std::string> vk_visible_devices(const std::filesystem::path& exe,
                                                const std::filesystem::path& model);
  enum class Readiness { Ready, PortTaken };
  Result<Readiness> wait_until_ready(Server& server);
  Result<Server> start_once(const std::filesystem::path& exe, const std::filesystem::path& model);
  Result<std::uint16_t> ensure_server(const std::filesystem::path& model);
  Result<Transcript> post_inference(std::uint16_t port, std::span<const float> samples,
                                    std::string_view language, std::string_view prompt);

  std::mutex server_mu_;
  std::optional<Server> server_;
  std::mutex binary_mu_;
  std::optional<std::filesystem::path> binary_;
  EngineOptions options_;
};

// Whether two paths have the same components ("a//b" and "a/./b/" equal "a/b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tw::stt
